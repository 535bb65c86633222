#include "utility/SystemHelpers.h"

#include "utility/TextConv.h"

#include <climits>
#include <cstdlib>

bool ParseLibraryVersion(const std::string& fileName, FileVersion& version)
{
    const size_t so = fileName.rfind(".so.");
    if (so == std::string::npos)
        return false;
    uint32_t parts[4] = {};
    size_t i = so + 4;
    int n = 0;
    while (n < 4 && i < fileName.size())
    {
        if (fileName[i] < '0' || fileName[i] > '9')
            return false;
        uint64_t v = 0;
        while (i < fileName.size() && fileName[i] >= '0' && fileName[i] <= '9')
        {
            v = v * 10 + static_cast<uint64_t>(fileName[i] - '0');
            if (v > 0xFFFFFFFFu)
                return false;
            ++i;
        }
        parts[n++] = static_cast<uint32_t>(v);
        if (i < fileName.size())
        {
            if (fileName[i] != '.')
                return false;
            ++i;
        }
    }
    if (n == 0)
        return false;
    version = FileVersion{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

FileVersion GetFileVersion(const std::wstring& path)
{
    FileVersion v;
    char resolved[PATH_MAX];
    if (path.empty() || !realpath(WideToUtf8(path).c_str(), resolved))
        return v;
    std::string name = resolved;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    ParseLibraryVersion(name, v);
    return v;
}
