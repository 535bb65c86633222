#pragma once
// Reading flat JSON objects into maps of texts, and the member check that states JSON
// errors as exceptions.
#include <json/reader.h>

#include <map>
#include <memory>
#include <string>

class CJsonCppReader
{
public:
    CJsonCppReader();
    virtual ~CJsonCppReader();
    CJsonCppReader(const CJsonCppReader&) = delete;
    CJsonCppReader& operator=(const CJsonCppReader&) = delete;

    virtual bool Init() { return true; }
    virtual void Release();
    virtual void OnConstruct() {}

    // Null after Release.
    Json::CharReader* GetReader() const { return m_reader.get(); }

private:
    Json::CharReaderBuilder m_builder;
    std::unique_ptr<Json::CharReader> m_reader;
};

using TextMap = std::map<std::string, std::string>;

// True when the text is a JSON object and every member is a scalar stored in the map
// (members stored before a failing one stay). Never throws.
bool JsonToTextMap(const std::string& json, TextMap& map);

// A scalar as text: null as "null", integers from 0 to 4294967295 in decimal, reals with six
// significant digits, booleans as 1 or 0, strings as they are. Otherwise false, with the text
// "jcr_value_object", "jcr_value_array", "jcr_value_unknown" or "jcr_value_exception".
bool JsonValueToText(const Json::Value& value, std::string& text);

// Returns when the value is an object holding the member; otherwise throws a
// std::runtime_error whose message is UTF-8.
void JsonCheckMember(const Json::Value& value, const std::string& name);
