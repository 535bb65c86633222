#pragma once
// The text of a private-profile (INI) file as lines, with the lookups and edits the profile
// functions make. Files are read in the encoding their byte-order mark names (UTF-16LE or
// UTF-8; without a mark the system's narrow page, UTF-8 here) and always written as UTF-16LE
// with its mark and CRLF line ends.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class CIniDocument
{
public:
    CIniDocument() = default;
    explicit CIniDocument(const std::string& bytes);

    // Section and key names are taken without their outer blanks, as the file's names are.
    // First value of the key in the first section of that name (names compare without regard
    // to case); one pair of matching outer quotes is removed. Nothing when either is missing.
    std::optional<std::wstring> Find(const std::wstring& section, const std::wstring& key) const;
    // The names of all sections, or of the keys of a section, in file order without repeats.
    std::vector<std::wstring> SectionNames() const;
    std::vector<std::wstring> KeyNames(const std::wstring& section) const;

    // Replaces the key's line, or adds the key after the section's last line, or the section
    // at the end of the file.
    void Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void RemoveKey(const std::wstring& section, const std::wstring& key);
    void RemoveSection(const std::wstring& section);

    std::string Encode() const;

    static bool NamesEqual(const std::wstring& a, const std::wstring& b);
    static std::wstring Decode(const std::string& bytes);

private:
    enum class Kind
    {
        Other,
        Section,
        Key
    };
    struct Line
    {
        std::wstring text;
        Kind kind = Kind::Other;
        std::wstring name;  // section or key name, trimmed
        std::wstring value; // key value, trimmed
    };
    static Line Parse(std::wstring text);
    // Index of the section's header line, or npos.
    std::size_t FindSection(const std::wstring& section) const;
    // One past the last line of the section that starts at `header`.
    std::size_t SectionEnd(std::size_t header) const;
    std::size_t FindKey(std::size_t header, const std::wstring& key) const;

    std::vector<Line> m_lines;
};
