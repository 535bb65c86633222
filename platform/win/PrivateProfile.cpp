/*
 * Reads and changes INI files one call at a time, keeping no document between calls. The readers
 * load the whole file into a CIniDocument, look up the entry and copy the text or number out. The
 * writer checks the names, then lets CLockedStore::Update run the edit on the file's content,
 * where the document is parsed, changed and encoded again.
 */
#include "platform/win/PrivateProfile.h"

#include "platform/win/IniDocument.h"
#include "platform/win/LockedStore.h"
#include "platform/win/PlatformText.h"
#include "platform/win/WinError.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
DWORD ErrnoToError(int err)
{
    switch (err)
    {
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    default:
        return CLockedStore::Win32Error(err); // a full disk says so
    }
}

bool LoadDocument(const wchar_t* fileName, CIniDocument& doc)
{
    std::string bytes;
    if (CLockedStore(PlatformText::ToUtf8(fileName)).Read(bytes) != 0)
        return false;
    doc = CIniDocument(bytes);
    return true;
}

// size must be at least 1, or size - 1 wraps around. Five characters into a buffer of 5 give four
// and the NUL, and 4 is returned.
DWORD CopyOut(const std::wstring& text, wchar_t* buffer, DWORD size)
{
    const DWORD n = text.size() < size ? static_cast<DWORD>(text.size()) : size - 1;
    text.copy(buffer, n);
    buffer[n] = L'\0';
    return n;
}

DWORD CopyList(const std::vector<std::wstring>& names, wchar_t* buffer, DWORD size)
{
    if (size < 2)
    {
        buffer[0] = L'\0';
        return 0;
    }
    std::wstring list;
    for (const auto& name : names)
        list += name + L'\0';
    // The + 1 is the list's closing NUL. Names a and bc make 5 characters and need size 6; with
    // size 5 the buffer gets a, NUL, b and two NULs, and 3 is returned.
    if (list.size() + 1 > size)
    {
        // Cut, still ending in two NULs, as the callers walk the list to its empty entry.
        list.copy(buffer, size - 2);
        buffer[size - 2] = L'\0';
        buffer[size - 1] = L'\0';
        return size - 2;
    }
    list.copy(buffer, list.size());
    buffer[list.size()] = L'\0';
    // Without names there is no entry NUL, so the second one is written here; size is at least 2
    // by now.
    if (list.empty())
        buffer[1] = L'\0';
    return static_cast<DWORD>(list.size());
}

bool HasLineBreak(const std::wstring& text)
{
    return text.find_first_of(L"\r\n") != std::wstring::npos;
}

bool ValidNames(const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    const std::wstring s = section;
    if (HasLineBreak(s) || s.find(L']') != std::wstring::npos || s.find(L'\0') != std::wstring::npos)
        return false;
    if (key)
    {
        const std::wstring k = key;
        // Leading blanks are skipped because they do not count when the line is read back, so a
        // blank followed by [ is refused as well.
        const auto first = k.find_first_not_of(L" \t");
        if (HasLineBreak(k) || k.find(L'=') != std::wstring::npos ||
            (first != std::wstring::npos && (k[first] == L'[' || k[first] == L';')))
            return false;
    }
    return !value || !HasLineBreak(value);
}
} // namespace

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                               wchar_t* buffer, DWORD size, const wchar_t* fileName)
{
    if (!buffer || size == 0)
        return 0;
    CIniDocument doc;
    // An unreadable file acts as an empty one: lookups give the default and lists come out empty.
    if (!fileName || !LoadDocument(fileName, doc))
        doc = CIniDocument();
    if (!section)
        return CopyList(doc.SectionNames(), buffer, size);
    if (!key)
        return CopyList(doc.KeyNames(section), buffer, size);
    // A key that is present with an empty value gives empty text here, not the default, unlike in
    // GetPrivateProfileIntW.
    if (auto value = doc.Find(section, key))
    {
        SetLastError(ERROR_SUCCESS);
        return CopyOut(*value, buffer, size);
    }
    std::wstring fallback = defaultValue ? defaultValue : L"";
    // For a default of blanks alone find_last_not_of gives npos, npos + 1 wraps to 0 and erase
    // clears the whole text.
    fallback.erase(fallback.find_last_not_of(L' ') + 1);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyOut(fallback, buffer, size);
}

UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int defaultValue,
                           const wchar_t* fileName)
{
    CIniDocument doc;
    if (!section || !key || !fileName || !LoadDocument(fileName, doc))
        return static_cast<UINT>(defaultValue);
    const auto value = doc.Find(section, key);
    if (!value || value->empty())
        return static_cast<UINT>(defaultValue);
    const wchar_t* p = value->c_str();
    bool negative = false;
    if (*p == L'+' || *p == L'-')
        negative = *p++ == L'-';
    UINT result = 0;
    if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X'))
    {
        // Stops at the first character that is no hex digit: 0x1F gives 1 * 16 + 15 = 31. Too many
        // digits wrap around, as unsigned arithmetic does.
        for (p += 2;; ++p)
        {
            const wchar_t c = *p;
            UINT digit;
            if (c >= L'0' && c <= L'9')
                digit = c - L'0';
            else if (c >= L'a' && c <= L'f')
                digit = c - L'a' + 10;
            else if (c >= L'A' && c <= L'F')
                digit = c - L'A' + 10;
            else
                break;
            result = result * 16 + digit;
        }
    }
    else
    {
        for (; *p >= L'0' && *p <= L'9'; ++p)
            result = result * 10 + static_cast<UINT>(*p - L'0');
    }
    // A negative number comes back wrapped: with a 32-bit UINT, -5 gives 4294967291, which is -5
    // again once cast to int.
    return negative ? 0u - result : result;
}

BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* fileName)
{
    if (!section || !fileName || !ValidNames(section, key, value))
    {
        // All three null only asks to flush the cache, and nothing is cached here.
        const bool flush = !section && !key && !value && fileName;
        SetLastError(flush ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
        return flush ? TRUE : FALSE;
    }
    const std::string path = PlatformText::ToUtf8(fileName);
    struct stat st
    {
    };
    if (stat(CLockedStore::FolderOf(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::wstring s = section;
    // The text is parsed inside the callback, from the content Update passes in; a document loaded
    // beforehand could miss another process's change and write it away.
    const int err = CLockedStore(path).Update(
        [&](std::string& content)
        {
            CIniDocument doc(content);
            if (!key)
                doc.RemoveSection(s);
            else if (!value)
                doc.RemoveKey(s, key);
            else
                doc.Set(s, key, value);
            content = doc.Encode();
            return true;
        });
    SetLastError(ErrnoToError(err));
    return err == 0 ? TRUE : FALSE;
}
