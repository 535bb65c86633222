/*
 * Keeps an INI file as a list of lines, each holding its text beside the kind, name and value
 * parsed from it. Loading decodes the bytes, splits them and sends each line through Parse; edits
 * build their new lines through Parse too, so text and parsed fields agree. A section is not an
 * object of its own but the run from its header line to the next header. Lookups scan from the top
 * and the first match wins. Encoding uses the text alone, so comments and blank lines are written
 * back too.
 */
#include "platform/win/IniDocument.h"

#include "platform/win/CaseFold.h"
#include "platform/win/PlatformText.h"

namespace
{
constexpr std::size_t npos = std::wstring::npos;

std::wstring TrimBlanks(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t");
    if (first == npos)
        return {};
    const auto last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

// Joins surrogate pairs into one wchar_t, which relies on wchar_t being 32 bits wide. `start` must
// not exceed the byte count, or the unsigned subtraction would wrap.
std::wstring DecodeUtf16Le(const std::string& bytes, std::size_t start)
{
    std::wstring out;
    out.reserve((bytes.size() - start) / 2);
    // A stray last byte of an odd-sized file is not part of any character.
    const std::size_t end = start + (bytes.size() - start) / 2 * 2;
    auto unit = [&](std::size_t at)
    {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    for (std::size_t i = start; i < end; i += 2)
    {
        char32_t c = unit(i);
        // The distance to `end` is even, so i + 2 < end means that a whole second unit is there to
        // read.
        if (c >= 0xD800 && c <= 0xDBFF && i + 2 < end)
        {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // below skips the low half, which is already used.
                out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD; the unit after it is then decoded on its
        // own.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        out += static_cast<wchar_t>(c);
    }
    return out;
}

void AppendUtf16Le(std::string& out, char32_t c)
{
    auto put = [&out](char32_t u)
    {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    // Lone surrogates and values past U+10FFFF have no UTF-16 form, so U+FFFD is written for them.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c >= 0x10000)
    {
        // The 20 bits left are split in two halves: 0x1F600 leaves 0xF600, whose upper part 0x3D
        // gives D83D and lower part 0x200 gives DE00.
        c -= 0x10000;
        put(0xD800 + (c >> 10));
        put(0xDC00 + (c & 0x3FF));
    }
    else
        put(c);
}
} // namespace

bool CIniDocument::NamesEqual(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    // Characters are folded one by one, so names of different length never match.
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (FoldCaseChar(a[i]) != FoldCaseChar(b[i]))
            return false;
    }
    return true;
}

std::wstring CIniDocument::Decode(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return DecodeUtf16Le(bytes, 2);
    // compare clips its range to the string, so input shorter than three bytes is simply unequal
    // and falls through.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return PlatformText::FromUtf8(bytes.substr(3));
    return PlatformText::FromUtf8(bytes);
}

CIniDocument::CIniDocument(const std::string& bytes)
{
    const std::wstring text = Decode(bytes);
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find_first_of(L"\r\n", start);
        if (end == npos)
            end = text.size();
        m_lines.push_back(Parse(text.substr(start, end - start)));
        start = end;
        // CRLF, a lone CR and a lone LF each count as one line end: "a\r\n\r\nb" gives three
        // lines, the middle one empty. A line end at the very end of the file adds no further
        // line.
        if (start < text.size() && text[start] == L'\r')
            ++start;
        if (start < text.size() && text[start] == L'\n')
            ++start;
    }
}

// A line that is neither header nor key stays Kind::Other with just its text, so lookups pass over
// it but its place in the file is kept.
CIniDocument::Line CIniDocument::Parse(std::wstring text)
{
    Line line;
    line.text = std::move(text);
    // A NUL has no place in a text file: such a line is damage, never a name or a value.
    if (line.text.find(L'\0') != npos)
        return line;
    const std::wstring trimmed = TrimBlanks(line.text);
    if (trimmed.empty() || trimmed[0] == L';')
        return line;
    if (trimmed[0] == L'[')
    {
        // Text after the bracket is ignored, and a header without one takes the rest of the line:
        // "[Main" and "[ Main ] x" both name Main.
        const auto close = trimmed.find(L']');
        line.kind = Kind::Section;
        line.name = TrimBlanks(trimmed.substr(1, close == npos ? npos : close - 1));
        return line;
    }
    // Only the first '=' splits, so "a=b=c" is key a with value "b=c".
    const auto eq = trimmed.find(L'=');
    if (eq == npos)
        return line;
    line.kind = Kind::Key;
    line.name = TrimBlanks(trimmed.substr(0, eq));
    line.value = TrimBlanks(trimmed.substr(eq + 1));
    return line;
}

std::size_t CIniDocument::FindSection(const std::wstring& name) const
{
    // Stored names are trimmed, so a name asked for is too.
    const std::wstring section = TrimBlanks(name);
    for (std::size_t i = 0; i < m_lines.size(); ++i)
    {
        if (m_lines[i].kind == Kind::Section && NamesEqual(m_lines[i].name, section))
            return i;
    }
    return npos;
}

std::size_t CIniDocument::SectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section)
        ++i;
    return i;
}

// `header` must be the index of a header line. Sections further down with the same name are not
// searched.
std::size_t CIniDocument::FindKey(std::size_t header, const std::wstring& name) const
{
    const std::wstring key = TrimBlanks(name);
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
    {
        if (m_lines[i].kind == Kind::Key && NamesEqual(m_lines[i].name, key))
            return i;
    }
    return npos;
}

std::optional<std::wstring> CIniDocument::Find(const std::wstring& section, const std::wstring& key) const
{
    const std::size_t header = FindSection(section);
    if (header == npos)
        return std::nullopt;
    const std::size_t at = FindKey(header, key);
    if (at == npos)
        return std::nullopt;
    std::wstring value = m_lines[at].value;
    // The size test keeps a value that is a single quote character from being taken as a pair. A
    // quoted empty value gives an empty string, which differs from the nullopt of a missing key.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::vector<std::wstring> CIniDocument::SectionNames() const
{
    std::vector<std::wstring> names;
    for (const Line& line : m_lines)
    {
        // The pointer difference is the line's index. A header is listed only if FindSection
        // returns that same index, so names differing only in case appear once, in their first
        // spelling.
        if (line.kind == Kind::Section &&
            FindSection(line.name) == static_cast<std::size_t>(&line - m_lines.data()))
            names.push_back(line.name);
    }
    return names;
}

std::vector<std::wstring> CIniDocument::KeyNames(const std::wstring& section) const
{
    std::vector<std::wstring> names;
    const std::size_t header = FindSection(section);
    if (header == npos)
        return names;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
    {
        // FindKey returns the first line of that name, so later duplicates fail this test.
        if (m_lines[i].kind == Kind::Key && FindKey(header, m_lines[i].name) == i)
            names.push_back(m_lines[i].name);
    }
    return names;
}

// No quotes are added. Parse trims the value, so a caller who needs its outer blanks kept must
// pass it already quoted; Find then removes the quotes.
void CIniDocument::Set(const std::wstring& sectionName, const std::wstring& keyName, const std::wstring& value)
{
    const std::wstring section = TrimBlanks(sectionName);
    const std::wstring key = TrimBlanks(keyName);
    std::size_t header = FindSection(section);
    if (header == npos)
    {
        m_lines.push_back(Parse(L"[" + section + L"]"));
        m_lines.push_back(Parse(key + L"=" + value));
        return;
    }
    const std::size_t at = FindKey(header, key);
    if (at != npos)
    {
        // The stored spelling of the name stays.
        m_lines[at] = Parse(m_lines[at].name + L"=" + value);
        return;
    }
    // After the section's last non-blank line, so blank lines before the next section stay there.
    std::size_t insert = SectionEnd(header);
    // With the header at 0, a key at 1, a blank at 2 and the next header at 3, insert moves from 3
    // to 2. The lower bound keeps the new key below its header when the section holds only blank
    // lines.
    while (insert > header + 1 && TrimBlanks(m_lines[insert - 1].text).empty())
        --insert;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insert), Parse(key + L"=" + value));
}

// Only the first matching line goes; a later duplicate in the section is what Find returns from
// then on.
void CIniDocument::RemoveKey(const std::wstring& section, const std::wstring& key)
{
    const std::size_t header = FindSection(section);
    if (header == npos)
        return;
    const std::size_t at = FindKey(header, key);
    if (at != npos)
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at));
}

void CIniDocument::RemoveSection(const std::wstring& section)
{
    const std::size_t header = FindSection(section);
    if (header == npos)
        return;
    // Comments and blank lines up to the next header go with the section.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
}

std::string CIniDocument::Encode() const
{
    std::string out = "\xFF\xFE";
    for (const Line& line : m_lines)
    {
        // Damaged lines are not carried into the rewritten file.
        if (line.text.find(L'\0') != npos)
            continue;
        for (wchar_t c : line.text)
            AppendUtf16Le(out, static_cast<char32_t>(c));
        // The last line gets its CRLF too, whatever line ends the file was read with.
        AppendUtf16Le(out, U'\r');
        AppendUtf16Le(out, U'\n');
    }
    return out;
}
