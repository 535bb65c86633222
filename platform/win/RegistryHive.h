#pragma once
// One registry hive kept in a file: keys by path, each with its values (type and raw bytes;
// string values as UTF-16LE). Loaded whole for each call and changed under the file's lock.
#include "platform/win/WinTypes.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class CRegistryHive
{
public:
    struct Value
    {
        std::wstring name;
        DWORD type = 0;
        std::string data;
    };
    struct Key
    {
        std::wstring path;                    // as first written
        std::map<std::wstring, Value> values; // by folded name
    };

    // The file of a predefined root (registry/<name>.json under the platform root).
    explicit CRegistryHive(const std::wstring& rootName);

    // 0, an errno value, or -1 for a file that is not a hive.
    int Load();
    // Runs `change` on the current content under the exclusive lock and writes the result back
    // when it returns ERROR_SUCCESS. Returns the change's result, or a storage error.
    LONG Change(const std::function<LONG(CRegistryHive&)>& change);

    // Keys by folded path; the root key ("") always exists.
    Key* Find(const std::wstring& path);
    // Creates the key and every key above it; returns it.
    Key& Create(const std::wstring& path);
    bool HasSubKeys(const std::wstring& path) const;
    // Removes the key and, when `withSubKeys`, everything below it.
    void Remove(const std::wstring& path, bool withSubKeys);

    // Splits a path at backslashes and drops empty parts; joins them back with single ones.
    static std::vector<std::wstring> SplitPath(const std::wstring& path);
    static std::wstring JoinPath(const std::vector<std::wstring>& parts);

private:
    bool Parse(const std::string& text);
    std::string Serialize() const;

    std::string m_file;
    std::map<std::wstring, Key> m_keys;
};
