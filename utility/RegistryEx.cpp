/*
 * Reads and writes one named value through a registry key handle that the object owns. A key must
 * be opened or attached first; the reads and the sub-key deletions throw without one. Reads ask
 * for type and size before they fetch data, and the typed writes all end in one call that stores
 * raw bytes. Win32 errors become exceptions in a single helper, with "not found" kept apart as an
 * ordinary outcome where a value is read or something is deleted.
 */
#include "utility/RegistryEx.h"

#include "platform/win/WinCrt.h"
#include "utility/SysInfo.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <vector>

// The path is opened in the body because Key uses the root and the redirect setting. If it throws,
// the destructor does not run, but no handle is held at that point, so nothing leaks. An empty
// path leaves the object without a key.
CRegistryEx::CRegistryEx(HKEY root, const std::wstring& path, const std::wstring& valueName, int redirect)
    : m_root(root), m_valueName(valueName), m_redirect(redirect)
{
    if (!path.empty())
        Key(path);
}

CRegistryEx::~CRegistryEx()
{
    Close();
}

// Opening a missing key "Software\X" gives "Err:2,Software\X,CRegistryEx::Key": the Win32 code,
// the name concerned and the method.
void CRegistryEx::Fail(long code, const std::wstring& what, const char* method) const
{
    throw std::runtime_error(StrFormat("Err:%d,%s,%s", static_cast<int>(code), WideToAnsi(what), method));
}

REGSAM CRegistryEx::GetViewAccess(REGSAM access, const std::wstring& path) const
{
    if (!m_redirect || !CSysInfo::Is64BitOs())
        return access;
    // Registry names ignore case, so the search runs on a lower-case copy:
    // "SOFTWARE\WOW6432Node\App" gets the 32-bit view just as "Wow6432Node" would.
    std::wstring lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return access | (lower.find(L"wow6432node") != std::wstring::npos ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
}

CRegistryEx& CRegistryEx::Key(const std::wstring& path)
{
    // The old key goes first, so a failed open leaves the object without a key instead of with the
    // previous one.
    Close();
    HKEY key = nullptr;
    // Any failure here, not just a refused access, leads to the second try for reading, and the
    // error reported is that of the second try. A key opened that way makes later writes throw.
    LSTATUS err = RegOpenKeyExW(m_root, path.c_str(), 0, GetViewAccess(KEY_READ | KEY_WRITE, path), &key);
    if (err != ERROR_SUCCESS)
        err = RegOpenKeyExW(m_root, path.c_str(), 0, GetViewAccess(KEY_READ, path), &key);
    if (err != ERROR_SUCCESS)
        Fail(err, path, "CRegistryEx::Key");
    m_key = key;
    return *this;
}

std::wstring CRegistryEx::GetSz(const std::wstring& defaultValue)
{
    if (!m_key)
        throw std::runtime_error(
            StrFormat("Err:hKey is null,%s,%s", WideToAnsi(m_valueName), "CRegistryEx::GetSz"));
    // The value may change between the size query and the read: ask again then.
    for (int attempt = 0;; ++attempt)
    {
        DWORD type = 0, size = 0;
        LSTATUS err = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, nullptr, &size);
        if (err == ERROR_FILE_NOT_FOUND)
            return defaultValue;
        if (err != ERROR_SUCCESS)
            Fail(err, m_valueName, "CRegistryEx::GetSz");
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
            throw std::runtime_error(StrFormat("Err:type not match(%d),%s,%s", static_cast<int>(type),
                                               WideToAnsi(m_valueName), "CRegistryEx::GetSz"));
        // The registry may hold a text without its terminator. One zeroed character more is
        // allotted and left out of the room offered to the API, so the text ends in a null
        // whatever was stored.
        std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD room = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
        err = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(text.data()), &room);
        // Attempts 0 to 2 may go round again, so the fourth read that finds the value grown
        // throws.
        if (err == ERROR_MORE_DATA && attempt < 3)
            continue;
        if (err != ERROR_SUCCESS)
            Fail(err, m_valueName, "CRegistryEx::GetSz");
        // Construction from the pointer stops at the first null. A value that exists but is empty
        // gives an empty string, not the default.
        return std::wstring(text.data());
    }
}

int CRegistryEx::GetDword(int defaultValue)
{
    if (!m_key)
        throw std::runtime_error(
            StrFormat("Err:hKey is null,%s,%s", WideToAnsi(m_valueName), "CRegistryEx::GetDword"));
    DWORD type = 0, size = 0;
    LSTATUS err = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, nullptr, &size);
    if (err == ERROR_FILE_NOT_FOUND)
        return defaultValue;
    if (err != ERROR_SUCCESS)
        Fail(err, m_valueName, "CRegistryEx::GetDword");
    // A number kept as text is read as the number it shows, whatever its length; its raw
    // character bytes are no number.
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)
    {
        // The empty default also covers a value deleted since the query above: both cases end in
        // the caller's default. _wtoi reads leading digits only, so "12ab" gives 12 and "ab" gives
        // 0.
        const std::wstring text = GetSz(L"");
        return text.empty() ? defaultValue : _wtoi(text.c_str());
    }
    DWORD value = 0;
    size = sizeof value;
    err =
        RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // The value can vanish between the two queries, which counts as missing like before.
    if (err == ERROR_FILE_NOT_FOUND)
        return defaultValue;
    if (err == ERROR_MORE_DATA)
    {
        // Too long for a number; GetSz names the type that does not fit.
        const std::wstring text = GetSz(L"");
        return text.empty() ? defaultValue : _wtoi(text.c_str());
    }
    if (err != ERROR_SUCCESS)
        Fail(err, m_valueName, "CRegistryEx::GetDword");
    // The read also succeeds for fewer than four bytes, which would fill only part of the number.
    // The type is not looked at here, so a binary value of exactly four bytes is read as a number.
    if (size != sizeof value)
        throw std::runtime_error(StrFormat("Err:%d != %d,%s,%s", static_cast<int>(size), 4,
                                           WideToAnsi(m_valueName), "CRegistryEx::GetDword"));
    // The bits are kept: 0xFFFFFFFF reads as -1, and SetDword(-1) stores it back as 0xFFFFFFFF.
    return static_cast<int>(value);
}

const BYTE* CRegistryEx::GetBinary(int* size)
{
    // The pointer from an earlier call is invalid from here on, even when this call returns null
    // or throws.
    FreeBuffer();
    if (!m_key)
        throw std::runtime_error(
            StrFormat("Err:hRegKey is null,%s,%s", WideToAnsi(m_valueName), "CRegistryEx::GetBinary"));
    DWORD type = 0, length = 0;
    LSTATUS err = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, nullptr, &length);
    if (err == ERROR_FILE_NOT_FOUND)
        return nullptr;
    if (err != ERROR_SUCCESS)
        Fail(err, m_valueName, "CRegistryEx::GetBinary");
    if (type != REG_BINARY)
        throw std::runtime_error(StrFormat("Err:type not match(%d),%s,%s", static_cast<int>(type),
                                           WideToAnsi(m_valueName), "CRegistryEx::GetBinary"));
    // One byte more than asked for, so an empty value still has a buffer to point at.
    m_buffer = std::make_unique<BYTE[]>(length + 1);
    err = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, m_buffer.get(), &length);
    if (err != ERROR_SUCCESS)
    {
        // Freed before Fail throws, so a failed read leaves no half-filled buffer behind.
        FreeBuffer();
        Fail(err, m_valueName, "CRegistryEx::GetBinary");
    }
    // Set only on success, to the length the read itself reported. A missing value leaves the
    // caller's variable untouched.
    if (size)
        *size = static_cast<int>(length);
    return m_buffer.get();
}

// The common end of the typed writes. The size is in bytes and a negative one counts as 0; the
// result is 0 whenever the call returns, since a failure throws.
int CRegistryEx::SetRegData(const void* data, int size, DWORD type)
{
    const LSTATUS err = RegSetValueExW(m_key, m_valueName.c_str(), 0, type, static_cast<const BYTE*>(data),
                                       static_cast<DWORD>(size < 0 ? 0 : size));
    if (err != ERROR_SUCCESS)
        Fail(err, m_valueName, "CRegistryEx::SetRegData");
    return 0;
}

void CRegistryEx::SetSz(const std::wstring& text, DWORD type)
{
    // The stored size includes the terminator: "abc" is written as four characters.
    SetRegData(text.c_str(), text.empty() ? 0 : static_cast<int>((text.size() + 1) * sizeof(wchar_t)), type);
}

void CRegistryEx::SetBinary(const BYTE* data, int size)
{
    SetRegData(data, size, REG_BINARY);
}

void CRegistryEx::SetDword(int value)
{
    const DWORD v = static_cast<DWORD>(value);
    SetRegData(&v, sizeof v, REG_DWORD);
}

bool CRegistryEx::DelValue()
{
    // An empty name would address the key's default value, which is not deleted through here.
    if (!m_key || m_valueName.empty())
        return false;
    const LSTATUS err = RegDeleteValueW(m_key, m_valueName.c_str());
    return err == ERROR_SUCCESS || err == ERROR_FILE_NOT_FOUND;
}

int CRegistryEx::DelSubHKey(const std::wstring& subKey)
{
    if (!m_key)
        throw std::runtime_error(StrFormat("Err:hKey ==NULL,%s", "CRegistryEx::DelSubHKey"));
    // Removes the sub-key only if it is empty; DelSubHKeyRecurse takes everything below it along.
    const LSTATUS err = SHDeleteEmptyKeyW(m_key, subKey.c_str());
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
        Fail(err, subKey, "CRegistryEx::DelSubHKey");
    return static_cast<int>(err);
}

int CRegistryEx::DelSubHKeyRecurse(const std::wstring& subKey)
{
    if (!m_key)
        throw std::runtime_error(StrFormat("Err:hKey ==NULL,%s", "CRegistryEx::DelSubHKeyRecurse"));
    const LSTATUS err = SHDeleteKeyW(m_key, subKey.c_str());
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
        Fail(err, subKey, "CRegistryEx::DelSubHKeyRecurse");
    return static_cast<int>(err);
}

// The caller owns the handle from here on and has to close it; the destructor no longer will.
HKEY CRegistryEx::Detach()
{
    HKEY key = m_key;
    m_key = nullptr;
    return key;
}

// Takes ownership: Close or the destructor will close this handle. It must not be the one already
// held, which is closed first.
void CRegistryEx::Attach(HKEY key)
{
    Close();
    m_key = key;
}

// The open key belonged to the old root, so it is closed and Key has to be called again. The root
// handle itself is never closed by this class.
void CRegistryEx::SetRootKey(HKEY root)
{
    Close();
    m_root = root;
}

void CRegistryEx::Close()
{
    if (m_key)
        RegCloseKey(m_key);
    // Cleared so that a second Close, or the destructor after it, does not close the handle twice.
    m_key = nullptr;
}
