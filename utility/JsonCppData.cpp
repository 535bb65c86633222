/*
 * Gathers named texts, objects and lists and a list of root objects, and builds JSON from them
 * only in ToJson. That fills one jsoncpp value in a fixed order: texts, object lists, text lists,
 * root objects, named objects, a later step replacing an earlier member of the same name. The
 * adding methods do not look for clashes between collections, so these show up only in ToJson.
 * WriteValue produces the text for it and for the two free functions.
 */
#include "utility/JsonCppData.h"

#include "utility/TextConv.h"

#include <json/json.h>

#include <sstream>

namespace
{
Json::Value FlatToValue(const CJsonCppData::FlatObject& object)
{
    // Starting as an object makes an empty map come out as {} and not as null.
    Json::Value value(Json::objectValue);
    for (const auto& [name, text] : object)
        value[WideToUtf8(name)] = WideToUtf8(text);
    return value;
}

std::string WriteValue(const Json::Value& value, bool pretty)
{
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    if (!pretty)
        builder["indentation"] = "";
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}
} // namespace

void CJsonCppData::SetString(const std::wstring& name, const std::wstring& text)
{
    m_texts.Set(name, text);
}

void CJsonCppData::SetObject(const std::wstring& name, const FlatObject& object)
{
    m_objects.Set(name, object);
}

void CJsonCppData::AddToStringList(const std::wstring& name, const std::wstring& text)
{
    m_textLists.GetOrAddList(name).push_back(text);
}

void CJsonCppData::AddToObjectList(const std::wstring& name, const FlatObject& object)
{
    m_objectLists.GetOrAddList(name).push_back(object);
}

void CJsonCppData::AddRootObject(const FlatObject& object)
{
    m_rootList.push_back(object);
}

std::wstring CJsonCppData::ToJson()
{
    const auto& texts = m_texts.GetMap();
    const auto& objectLists = m_objectLists.GetMap();
    const auto& textLists = m_textLists.GetMap();
    const auto& objects = m_objects.GetMap();
    // With nothing added the value would stay null and be written as the word null.
    if (texts.empty() && objectLists.empty() && textLists.empty() && objects.empty() && m_rootList.empty())
        return {};

    // Lists are built apart and then assigned, so a name used by two collections ends with
    // the later one instead of jsoncpp refusing to append to a text.
    Json::Value value;
    for (const auto& [name, text] : texts)
        value[WideToUtf8(name)] = WideToUtf8(text);
    for (const auto& [name, list] : objectLists)
    {
        // Typed from the start, so a list whose objects are all empty still becomes [].
        Json::Value array(Json::arrayValue);
        for (const auto& object : list)
            if (!object.empty())
                array.append(FlatToValue(object));
        value[WideToUtf8(name)] = std::move(array);
    }
    for (const auto& [name, list] : textLists)
    {
        Json::Value array(Json::arrayValue);
        for (const auto& text : list)
            array.append(WideToUtf8(text));
        value[WideToUtf8(name)] = std::move(array);
    }
    // The root is either an object of named members or a list, never both: such a mixed
    // object is refused with an empty text.
    for (const auto& object : m_rootList)
    {
        if (object.empty())
            continue;
        // The value starts as null and turns into an object with its first named member, or into
        // an array with the first append. One text plus one root object therefore ends here.
        if (value.isObject())
            return {};
        value.append(FlatToValue(object));
    }
    for (const auto& [name, object] : objects)
    {
        if (object.empty())
            continue;
        // Only root objects can have made the value an array, and an array takes no named member.
        if (value.isArray())
            return {};
        value[WideToUtf8(name)] = FlatToValue(object);
    }
    return Utf8ToWide(WriteValue(value, false));
}

std::string JsonValueToString(const Json::Value& value, bool pretty)
{
    return WriteValue(value, pretty);
}

std::wstring JsonValueToWString(const Json::Value& value, bool pretty)
{
    return Utf8ToWide(WriteValue(value, pretty));
}
