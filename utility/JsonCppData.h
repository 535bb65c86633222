#pragma once
// A JSON data object of five typed collections, written as one compact text. Unlike
// CjJsonCpp an empty list is written as an empty array.
#include "utility/LockMap.h"

#include <map>
#include <string>
#include <vector>

namespace Json
{
class Value;
}

class CJsonCppData
{
public:
    using FlatObject = std::map<std::wstring, std::wstring>;

    virtual ~CJsonCppData() = default;

    void SetString(const std::wstring& name, const std::wstring& text);
    void SetObject(const std::wstring& name, const FlatObject& object);
    void AddToStringList(const std::wstring& name, const std::wstring& text);
    void AddToObjectList(const std::wstring& name, const FlatObject& object);
    void AddRootObject(const FlatObject& object);

    // Empty when nothing is set. A root list cannot share the root with named members:
    // such a mixed object is refused and also gives an empty text.
    std::wstring ToJson();

private:
    CLockMap<std::wstring, std::wstring> m_texts;
    CLockMap<std::wstring, std::vector<FlatObject>> m_objectLists;
    CLockMap<std::wstring, std::vector<std::wstring>> m_textLists;
    std::vector<FlatObject> m_rootList;
    CLockMap<std::wstring, FlatObject> m_objects;
};

// The value's UTF-8 text: compact, or with jsoncpp's default indentation when pretty.
std::string JsonValueToString(const Json::Value& value, bool pretty);
std::wstring JsonValueToWString(const Json::Value& value, bool pretty);
