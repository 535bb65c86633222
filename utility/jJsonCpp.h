#pragma once
// JSON object builder: texts, text lists, nested builders and lists of them, written as one
// compact UTF-8 text. Members come out in UTF-8 byte order of their names.
#include <map>
#include <string>
#include <vector>

namespace Json
{
class Value;
}

class CjJsonCpp
{
public:
    CjJsonCpp() = default;
    CjJsonCpp(const CjJsonCpp&) = default;
    CjJsonCpp& operator=(const CjJsonCpp&) = default;
    // Payload classes derive from the builder.
    virtual ~CjJsonCpp() = default;

    void SetString(const std::wstring& name, const std::wstring& text);
    void SetStringList(const std::wstring& name, const std::vector<std::wstring>& list);
    void SetObject(const std::wstring& name, const CjJsonCpp& object);
    void SetObjectList(const std::wstring& name, const std::vector<CjJsonCpp>& list);

    void AddToStringList(const std::wstring& name, const std::wstring& text);
    void SetStrings(const std::map<std::wstring, std::wstring>& texts);

    // The entry under the name, created empty when the name is new.
    std::wstring& GetString(const std::wstring& name) { return m_texts[name]; }
    std::vector<std::wstring>& GetStringList(const std::wstring& name) { return m_textLists[name]; }
    CjJsonCpp& GetObject(const std::wstring& name) { return m_objects[name]; }

    virtual std::string ToJson();
    std::wstring ToJsonW();

protected:
    Json::Value BuildValue() const;

private:
    std::map<std::wstring, CjJsonCpp> m_objects;
    std::map<std::wstring, std::wstring> m_texts;
    std::map<std::wstring, std::vector<std::wstring>> m_textLists;
    std::map<std::wstring, std::vector<CjJsonCpp>> m_objectLists;
};
