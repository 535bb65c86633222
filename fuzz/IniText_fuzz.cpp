// The text of a private-profile file (UTF-16LE, UTF-8 or no mark). After the parse, a key written
// through names with outer blanks must read back through the bare names, and survive a rewrite.
#include "platform/win/IniDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// A name of letters and blanks from a few input bytes, so that it is always a writable one.
std::wstring Name(const std::uint8_t* data, std::size_t size)
{
    std::wstring name;
    for (std::size_t i = 0; i < size; ++i)
        name += (data[i] & 7) == 0 ? L' ' : (data[i] & 7) == 1 ? L'\t' : static_cast<wchar_t>(L'a' + data[i] % 3);
    return name;
}

std::wstring Trimmed(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t");
    return first == std::wstring::npos ? std::wstring() : text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t names = size < 6 ? size : 6;
    const std::wstring section = Name(data, names / 2);
    const std::wstring key = Name(data + names / 2, names - names / 2);
    CIniDocument doc(std::string(reinterpret_cast<const char*>(data), size));
    doc.SectionNames();
    doc.KeyNames(section);
    doc.Find(section, key);

    doc.Set(section, key, L"v");
    const CIniDocument reread(doc.Encode());
    for (const CIniDocument* d : {static_cast<const CIniDocument*>(&doc), &reread})
    {
        const auto bare = d->Find(Trimmed(section), Trimmed(key));
        if (!bare || *bare != L"v" || d->Find(section, key) != bare)
            std::abort();
    }
    doc.RemoveKey(section, key);
    doc.RemoveSection(section);
    doc.Encode();
    return 0;
}
