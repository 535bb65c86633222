/*
 * Collects members in four maps, one for each kind, and turns them into a jsoncpp value only when
 * text is asked for. BuildValue calls itself for nested builders, and ToJson writes the result.
 */
#include "utility/jJsonCpp.h"

#include "utility/TextConv.h"

#include <json/json.h>

#include <sstream>

void CjJsonCpp::SetString(const std::wstring& name, const std::wstring& text)
{
    m_texts[name] = text;
}

void CjJsonCpp::SetStringList(const std::wstring& name, const std::vector<std::wstring>& list)
{
    m_textLists[name] = list;
}

void CjJsonCpp::SetObject(const std::wstring& name, const CjJsonCpp& object)
{
    // Stores a copy, so later changes to `object` do not show up here; GetObject gives access to
    // the stored one.
    m_objects[name] = object;
}

void CjJsonCpp::SetObjectList(const std::wstring& name, const std::vector<CjJsonCpp>& list)
{
    m_objectLists[name] = list;
}

void CjJsonCpp::AddToStringList(const std::wstring& name, const std::wstring& text)
{
    m_textLists[name].push_back(text);
}

void CjJsonCpp::SetStrings(const std::map<std::wstring, std::wstring>& texts)
{
    // Adds to the existing texts, replacing only those with the same name.
    for (const auto& [name, text] : texts)
        SetString(name, text);
}

Json::Value CjJsonCpp::BuildValue() const
{
    // A builder with nothing to write therefore comes out as null, not as {}.
    Json::Value value; // null until the first member turns it into an object
    for (const auto& [name, text] : m_texts)
        value[WideToUtf8(name)] = WideToUtf8(text);
    // A list replaces whatever an earlier step put under its name, so a name used in two
    // collections ends with the later kind instead of jsoncpp refusing to append to it.
    for (const auto& [name, list] : m_textLists)
    {
        // An empty list is left out entirely, and a text of the same name then stays.
        if (list.empty())
            continue;
        Json::Value array(Json::arrayValue);
        for (const auto& text : list)
            array.append(WideToUtf8(text));
        value[WideToUtf8(name)] = std::move(array);
    }
    for (const auto& [name, object] : m_objects)
        value[WideToUtf8(name)] = object.BuildValue();
    for (const auto& [name, list] : m_objectLists)
    {
        if (list.empty())
            continue;
        Json::Value array(Json::arrayValue);
        for (const auto& object : list)
            array.append(object.BuildValue());
        value[WideToUtf8(name)] = std::move(array);
    }
    return value;
}

std::string CjJsonCpp::ToJson()
{
    Json::StreamWriterBuilder builder;
    // An empty indentation makes jsoncpp write everything on one line.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    writer->write(BuildValue(), &out);
    return out.str();
}

std::wstring CjJsonCpp::ToJsonW()
{
    return Utf8ToWide(ToJson());
}
