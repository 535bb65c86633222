/*
 * Parses JSON text with jsoncpp and flattens its top-level members into texts. JsonToTextMap
 * checks that the root is an object, then sends each member through JsonValueToText and stops at
 * the first one that is not a scalar. Exceptions from parsing and converting become false results
 * here, while JsonCheckMember reports by throwing.
 */
#include "utility/JsonCppReader.h"

#include "utility/TextConv.h"
#include "utility/TextFormat.h"

#include <boost/format.hpp>
#include <json/value.h>

#include <stdexcept>

CJsonCppReader::CJsonCppReader() : m_reader(m_builder.newCharReader())
{
    // A virtual call made during construction reaches this class's OnConstruct, not an override in
    // a derived class.
    OnConstruct();
}

CJsonCppReader::~CJsonCppReader() = default;

void CJsonCppReader::Release()
{
    m_reader.reset();
}

bool JsonToTextMap(const std::string& json, TextMap& map)
{
    CJsonCppReader reader;
    Json::Value root;
    std::string errors;
    try
    {
        // jsoncpp throws rather than reports for some inputs (nesting deeper than its limit).
        if (!reader.GetReader()->parse(json.data(), json.data() + json.size(), &root, &errors))
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
    if (!root.isObject())
        return false;
    // The map is not cleared first: entries under other names stay and equal names are
    // overwritten.
    for (const auto& name : root.getMemberNames())
    {
        std::string text;
        if (!JsonValueToText(root[name], text))
            return false;
        map[name] = text;
    }
    return true;
}

bool JsonValueToText(const Json::Value& value, std::string& text)
{
    try
    {
        switch (value.type())
        {
        case Json::nullValue:
            text = "null";
            return true;
        case Json::intValue:
        case Json::uintValue:
            // asUInt throws for values outside its range, so -1 ends in the handler below as
            // jcr_value_exception.
            text = (boost::format("%1%") % value.asUInt()).str();
            return true;
        case Json::realValue:
            text = (boost::format("%1%") % value.asDouble()).str();
            return true;
        case Json::booleanValue:
            text = (boost::format("%1%") % value.asBool()).str();
            return true;
        case Json::stringValue:
            text = value.asString();
            return true;
        case Json::objectValue:
            text = "jcr_value_object";
            return false;
        case Json::arrayValue:
            text = "jcr_value_array";
            return false;
        }
        text = "jcr_value_unknown";
        return false;
    }
    catch (const std::exception&)
    {
        text = "jcr_value_exception";
        return false;
    }
}

void JsonCheckMember(const Json::Value& value, const std::string& name)
{
    // Tested first because isMember raises jsoncpp's own error on an array or a scalar.
    if (!value.isObject())
        throw std::runtime_error(WideToUtf8(L"Error:json 不是对象")); // never shown: an exception's
    if (!value.isMember(name))
        throw std::runtime_error(WideToUtf8(StrFormat(L"Error:json对象key不存在\r\n%s", Utf8ToWide(name)))); // never shown: an exception's
}
