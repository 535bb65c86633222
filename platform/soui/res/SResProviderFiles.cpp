/*
 * Serves resources from a folder by reading its index once into a map and opening the listed files
 * on demand. Lookups go through PathOf, which gives an empty path for an unknown resource.
 * HasResource therefore only says that the index lists it, and GetRawBuffer can still fail on the
 * file. The map has no lock, so InitFolder must not run alongside lookups.
 */
#include "platform/soui/res/SResProviderFiles.h"

#include "platform/win/CaseFold.h"
#include "platform/win/RegularFile.h"

#include <sstream>

namespace SOUI
{
namespace
{
SStringW Key(const SStringW& type, const SStringW& name)
{
    return FoldCase(type) + L":" + FoldCase(name);
}

bool ReadFile(const SStringW& path, std::vector<BYTE>& out)
{
    return RegularFile::Read(S_CW2A(path), out);
}
} // namespace

BOOL SResProviderFiles::Init(WPARAM wParam, LPARAM)
{
    const auto* folder = reinterpret_cast<const wchar_t*>(wParam);
    return folder && InitFolder(folder);
}

bool SResProviderFiles::InitFolder(const SStringW& folder)
{
    std::vector<BYTE> bytes;
    SStringW root = folder;
    // "res//" becomes "res", while a lone "/" is kept.
    while (root.size() > 1 && root.back() == L'/')
        root.pop_back();
    if (!ReadFile(root + L"/uires.idx", bytes))
        return false;
    // Filled aside and moved in at the end, so an index that cannot be read leaves the earlier
    // folder in use.
    std::map<SStringW, SStringW> files;
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(lines, line))
    {
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream fields(line);
        std::string type, name, path;
        // Fields end at white space, so a path cannot contain a space; lines with fewer than three
        // fields are skipped.
        if (!(fields >> type >> name >> path))
            continue;
        SStringW file = S_CA2W(path);
        // Paths stay inside the folder.
        if (file.empty() || file[0] == L'/' || file.find(L"..") != SStringW::npos)
            continue;
        // "icons/a.svg" has 11 characters; the first 7 are kept, giving "icons/a.png".
        if (file.size() > 4 && StrEqualNoCase(file.substr(file.size() - 4), L".svg"))
            file = file.substr(0, file.size() - 4) + L".png";
        // emplace does not overwrite, so the first of several lines with the same key wins.
        files.emplace(Key(S_CA2W(type), S_CA2W(name)), file);
    }
    m_folder = root;
    m_files = std::move(files);
    return true;
}

SStringW SResProviderFiles::PathOf(const SStringW& type, const SStringW& name) const
{
    const auto it = m_files.find(Key(type, name));
    return it == m_files.end() ? SStringW() : m_folder + L"/" + it->second;
}

BOOL SResProviderFiles::HasResource(const SStringW& type, const SStringW& name)
{
    return !PathOf(type, name).empty();
}

bool SResProviderFiles::GetRawBuffer(const SStringW& type, const SStringW& name, std::vector<BYTE>& out)
{
    const SStringW path = PathOf(type, name);
    return !path.empty() && ReadFile(path, out);
}
} // namespace SOUI
