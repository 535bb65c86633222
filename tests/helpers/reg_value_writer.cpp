// Sets DWORD values "<prefix><n>" = n for n in [0, count) under HKEY_CURRENT_USER\<key>, one
// write per value; exits 0 when every write succeeded. Tests run several at once on one hive.
#include "utility/RegistryEx.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const std::wstring path = Utf8ToWide(argv[1]);
    const std::wstring prefix = Utf8ToWide(argv[2]);
    const int count = std::atoi(argv[3]);
    try
    {
        CRegistryEx reg(HKEY_CURRENT_USER, path, L"", 0);
        for (int i = 0; i < count; ++i)
        {
            reg.SetValueName(prefix + std::to_wstring(i));
            reg.SetDword(i);
        }
    }
    catch (const std::exception&)
    {
        return 1;
    }
    return 0;
}
