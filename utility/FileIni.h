#pragma once
// Typed values in one section of an INI file, through the private-profile functions.
// A file that does not exist yet is created empty as UTF-16LE (only its byte-order mark).
#include <cstdint>
#include <string>
#include <vector>

class CFileIni
{
public:
    CFileIni() = default;
    virtual ~CFileIni() = default;

    void SetFilePath(const std::wstring& path);
    void SetSection(const std::wstring& section) { m_section = section; }
    const std::wstring& GetFilePath() const { return m_path; }
    const std::wstring& GetSection() const { return m_section; }

    // Each write is true when the file took the value.
    bool WriteString(const std::wstring& key, const std::wstring& text);
    bool WriteString(const std::wstring& key, const char* text); // UTF-8
    bool WriteInt(const std::wstring& key, int value);
    bool WriteByte(const std::wstring& key, int value); // the low 8 bits, unsigned
    bool WriteBool(const std::wstring& key, bool value);
    bool WriteInt64(const std::wstring& key, std::int64_t value);
    bool WriteFloat(const std::wstring& key, float value);
    bool WriteDouble(const std::wstring& key, double value);
    bool WriteList(const std::wstring& key, const std::vector<std::wstring>& items,
                   const std::wstring& delimiter);
    bool WriteList(const std::wstring& key, const std::vector<std::wstring>& items);

    // A missing key and a stored empty value both give the default. Values are read whole,
    // however long they are.
    std::wstring ReadString(const std::wstring& key, const std::wstring& defaultValue) const;
    // The number at the start of the stored text (0 for text without one).
    int ReadInt(const std::wstring& key, int defaultValue) const;
    // True for a stored number of 1 or more.
    bool ReadBool(const std::wstring& key, bool defaultValue) const;
    std::int64_t ReadInt64(const std::wstring& key, std::int64_t defaultValue) const;
    float ReadFloat(const std::wstring& key, float defaultValue) const;
    double ReadDouble(const std::wstring& key, double defaultValue) const;
    // The profile function's own integer reading (hexadecimal after "0x" included).
    int ReadIntRaw(const std::wstring& key, int defaultValue) const;
    std::vector<std::wstring> ReadList(const std::wstring& key, const std::wstring& delimiters) const;

    // Items between characters of `delimiters`, each trimmed; the next item starts the length
    // of the whole delimiter text after the found character. The rest after the last delimiter
    // is always the last item, also when it is empty.
    static std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& delimiters);
    // Removes leading and then trailing runs of blanks, tabs, carriage returns and line feeds,
    // one character kind after the other.
    static std::wstring Trim(const std::wstring& text);

private:
    std::wstring m_path;
    std::wstring m_section;
};
