/*
 * Stores and reads typed values as text under one section of an INI file. Writers format their
 * value and end in WriteString; readers, apart from ReadIntRaw, get the text from ReadString and
 * convert it, so an empty text means the default for all of them. SetFilePath and SetSection
 * choose the target and come before any read or write. No value is cached: each call goes to the
 * profile functions again.
 */
#include "utility/FileIni.h"

#include "platform/win/PrivateProfile.h"
#include "platform/win/WinCrt.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "utility/TextHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void CFileIni::SetFilePath(const std::wstring& path)
{
    m_path = path;
    const std::string file = WideToUtf8(path);
    struct stat st
    {
    };
    if (file.empty() || stat(file.c_str(), &st) == 0)
        return;
    // Exclusive creation: a file another process made in the meantime is left alone.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The UTF-16LE byte-order mark marks the new file as Unicode, so the wide profile functions
    // can keep non-ANSI text in it.
    static const char bom[] = {'\xFF', '\xFE'};
    [[maybe_unused]] const ssize_t written = write(fd, bom, sizeof bom);
    close(fd);
}

bool CFileIni::WriteString(const std::wstring& key, const std::wstring& text)
{
    return WritePrivateProfileStringW(m_section.c_str(), key.c_str(), text.c_str(), m_path.c_str()) == 1;
}

bool CFileIni::WriteString(const std::wstring& key, const char* text)
{
    // A null pointer is written as an empty value, which reads back as the default.
    return WriteString(key, Utf8ToWide(text ? text : ""));
}

bool CFileIni::WriteInt(const std::wstring& key, int value)
{
    return WriteString(key, StrFormat(L"%d", value));
}

bool CFileIni::WriteByte(const std::wstring& key, int value)
{
    // Keeps the low byte: 300 is stored as 44 and -1 as 255.
    return WriteString(key, StrFormat(L"%d", static_cast<int>(static_cast<unsigned char>(value & 0xFF))));
}

bool CFileIni::WriteBool(const std::wstring& key, bool value)
{
    return WriteString(key, StrFormat(L"%d", value ? 1 : 0));
}

bool CFileIni::WriteInt64(const std::wstring& key, std::int64_t value)
{
    return WriteString(key, StrFormat(L"%I64i", value));
}

bool CFileIni::WriteFloat(const std::wstring& key, float value)
{
    // "%f" keeps six decimals, so 0.0000004 is stored as 0.000000 and reads back as 0.
    return WriteString(key, StrFormat(L"%f", static_cast<double>(value)));
}

bool CFileIni::WriteDouble(const std::wstring& key, double value)
{
    return WriteString(key, StrFormat(L"%f", value));
}

// Items are joined without escaping, so none may contain the delimiter: {"a,b", "c"} joined by ","
// reads back as three items. An empty list and a list of one empty item both store an empty value.
bool CFileIni::WriteList(const std::wstring& key, const std::vector<std::wstring>& items,
                         const std::wstring& delimiter)
{
    std::wstring text;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (i > 0)
            text += delimiter;
        text += items[i];
    }
    return WriteString(key, text);
}

bool CFileIni::WriteList(const std::wstring& key, const std::vector<std::wstring>& items)
{
    return WriteList(key, items, L",");
}

std::wstring CFileIni::ReadString(const std::wstring& key, const std::wstring& defaultValue) const
{
    // A filled buffer may hold a cut value: read again with more room until it fits, so a long
    // value (a deep output folder) is never shortened and then saved back shortened.
    std::vector<wchar_t> buffer(260);
    for (;;)
    {
        const DWORD n = GetPrivateProfileStringW(m_section.c_str(), key.c_str(), L"", buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), m_path.c_str());
        // A cut value fills the buffer up to its terminator: with 260 characters of room, n is 259
        // and the next try has 1040. A value of exactly 259 characters just costs one more read.
        // Growth ends once the buffer has 2^24 characters or more, and that read is taken as it
        // is.
        if (n + 1 < buffer.size() || buffer.size() >= (1u << 24))
            return n > 0 ? std::wstring(buffer.data(), n) : defaultValue;
        buffer.resize(buffer.size() * 4);
    }
}

int CFileIni::ReadInt(const std::wstring& key, int defaultValue) const
{
    const std::wstring text = ReadString(key, L"");
    return text.empty() ? defaultValue : _wtoi(text.c_str());
}

bool CFileIni::ReadBool(const std::wstring& key, bool defaultValue) const
{
    const std::wstring text = ReadString(key, L"");
    // Text without a leading number converts to 0, so a stored "true" reads as false, as does
    // "-1"; "2" is true.
    return text.empty() ? defaultValue : _wtoi(text.c_str()) >= 1;
}

std::int64_t CFileIni::ReadInt64(const std::wstring& key, std::int64_t defaultValue) const
{
    const std::wstring text = ReadString(key, L"");
    return text.empty() ? defaultValue : _wtoi64(text.c_str());
}

float CFileIni::ReadFloat(const std::wstring& key, float defaultValue) const
{
    const std::wstring text = ReadString(key, L"");
    return text.empty() ? defaultValue : static_cast<float>(_wtof(text.c_str()));
}

double CFileIni::ReadDouble(const std::wstring& key, double defaultValue) const
{
    const std::wstring text = ReadString(key, L"");
    return text.empty() ? defaultValue : _wtof(text.c_str());
}

int CFileIni::ReadIntRaw(const std::wstring& key, int defaultValue) const
{
    // Bypasses ReadString: the default goes to the profile function, which decides itself when to
    // use it.
    return static_cast<int>(
        GetPrivateProfileIntW(m_section.c_str(), key.c_str(), defaultValue, m_path.c_str()));
}

std::vector<std::wstring> CFileIni::ReadList(const std::wstring& key, const std::wstring& delimiters) const
{
    const std::wstring text = ReadString(key, L"");
    // Split would return one empty item for an empty text; a missing or empty value must give no
    // items.
    if (text.empty())
        return {};
    return Split(text, delimiters);
}

// With delimiters ",", "a, b," finds commas at 1 and 4 and gives "a", "b" and "". With the two
// characters ", " as delimiters, "a, b" finds the comma at 1 and goes on at 3, so the blank is not
// taken as a second delimiter.
std::vector<std::wstring> CFileIni::Split(const std::wstring& text, const std::wstring& delimiters)
{
    std::vector<std::wstring> items;
    std::size_t start = 0;
    if (!delimiters.empty())
    {
        for (std::size_t at = text.find_first_of(delimiters, start); at != std::wstring::npos;
             at = text.find_first_of(delimiters, start))
        {
            items.push_back(TrimText(text.substr(start, at - start)));
            start = at + delimiters.size();
            // The step can land at or beyond the end, as after a final delimiter. Searching stops,
            // and the check below keeps substr from throwing on a start past the end.
            if (start >= text.size())
                break;
        }
    }
    items.push_back(start < text.size() ? TrimText(text.substr(start)) : std::wstring());
    return items;
}

std::wstring CFileIni::Trim(const std::wstring& text)
{
    return TrimText(text);
}
