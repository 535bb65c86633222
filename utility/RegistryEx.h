#pragma once
// One registry value: a root key, an opened sub-key and a value name, with typed reads and
// writes. Failures throw std::runtime_error with a message naming the method; a missing value is
// an ordinary result (the default, or null).
#include "platform/win/Registry.h"

#include <memory>
#include <string>

class CRegistryEx
{
public:
    // Opens `path` under `root` when it is not empty (which may throw). With `redirect` set the
    // registry view follows the path on a 64-bit system.
    CRegistryEx(HKEY root, const std::wstring& path, const std::wstring& valueName, int redirect);
    virtual ~CRegistryEx();
    CRegistryEx(const CRegistryEx&) = delete;
    CRegistryEx& operator=(const CRegistryEx&) = delete;

    // Opens (never creates) the path under the root key, for reading and writing when allowed,
    // else for reading.
    CRegistryEx& Key(const std::wstring& path);

    // Text values; an expandable text is not expanded, a multi-text gives its first entry.
    std::wstring GetSz(const std::wstring& defaultValue);
    // A DWORD value as stored; a text value as the number it holds (the default when empty).
    int GetDword(int defaultValue);
    // The bytes of a binary value, owned by this object until the next call; null when missing.
    const BYTE* GetBinary(int* size);

    int SetRegData(const void* data, int size, DWORD type);
    // An empty text is written with size 0.
    void SetSz(const std::wstring& text, DWORD type = REG_SZ);
    void SetBinary(const BYTE* data, int size);
    void SetDword(int value);

    // True when the value is gone afterwards (also when it was never there).
    bool DelValue();
    // 0 or ERROR_FILE_NOT_FOUND; any other failure throws.
    int DelSubHKey(const std::wstring& subKey);
    int DelSubHKeyRecurse(const std::wstring& subKey);

    HKEY GetHKey() const { return m_key; }
    HKEY Detach();
    void Attach(HKEY key);
    void SetRootKey(HKEY root);
    void SetValueName(const std::wstring& name) { m_valueName = name; }
    void Close();
    void FreeBuffer() { m_buffer.reset(); }
    void SetWowRedirect(int redirect) { m_redirect = redirect; }
    int GetWowRedirect() const { return m_redirect; }

    // The access mask with the view the path asks for (32-bit for a path through
    // "Wow6432Node", else 64-bit), when redirection is on and the system is 64-bit.
    REGSAM GetViewAccess(REGSAM access, const std::wstring& path) const;

private:
    [[noreturn]] void Fail(long code, const std::wstring& what, const char* method) const;

    HKEY m_key = nullptr;
    HKEY m_root;
    std::wstring m_valueName;
    std::unique_ptr<BYTE[]> m_buffer;
    int m_redirect;
};
