// Writes keys "<prefix><n>" = n for n in [0, count) into one section of an INI file, one write
// per key; exits 0 when every write succeeded. Tests run several at once against one file.
#include "platform/win/PrivateProfile.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const std::wstring file = Utf8ToWide(argv[1]);
    const std::wstring section = Utf8ToWide(argv[2]);
    const std::wstring prefix = Utf8ToWide(argv[3]);
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i)
    {
        const std::wstring key = prefix + std::to_wstring(i);
        if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), std::to_wstring(i).c_str(),
                                        file.c_str()))
            return 1;
    }
    return 0;
}
