/*
 * Checks the JSON reading helpers and the CJsonCppData writer, mostly from tables of input and
 * expected text. Reading turns a document's members into a flat TextMap and reports trouble by
 * returning false, whereas JsonCheckMember throws. CJsonCppData collects named values, lists and
 * root objects through its setters, and ToJson turns them into compact wide text at the end.
 * Several cases fix what empty input does, since an empty object counts differently in a list, at
 * the root and as a member.
 */
#include "utility/JsonCppData.h"
#include "utility/JsonCppReader.h"
#include "utility/TextConv.h"

#include <json/json.h>

#include <gtest/gtest.h>

TEST(JsonToTextMap, ReadsScalarMembersAsTexts)
{
    TextMap map;
    ASSERT_TRUE(JsonToTextMap(
        R"({"b":2,"a":"x","c":true,"d":null,"e":1.5,"f":false,"名":"值😀","g":4294967295})", map));
    // Booleans become 1 and 0, null becomes the word null, and 4294967295 is the largest unsigned
    // 32-bit value, one below the number refused in the next test.
    const TextMap want = {{"a", "x"},   {"b", "2"}, {"c", "1"},    {"d", "null"},
                          {"e", "1.5"}, {"f", "0"}, {"名", "值😀"}, {"g", "4294967295"}};
    EXPECT_EQ(map, want);
}

TEST(JsonToTextMap, RefusesWhatItCannotReadWithoutThrowing)
{
    struct Case
    {
        const char* what;
        std::string json;
        TextMap keptBefore; // members stored before the failing one stay
    };
    // The brackets balance, so the depth is the reason for refusal. JsonCpp reports that by
    // throwing, which must reach the caller as a plain false.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const Case cases[] = {
        {"not JSON", "{\"a\":", {}},
        {"empty", "", {}},
        {"array member", R"({"a":"1","b":[1]})", {{"a", "1"}}},
        {"object member", R"({"z":{}})", {}},
        {"negative integer", R"({"a":"1","n":-1})", {{"a", "1"}}},
        {"beyond 32 bits", R"({"n":4294967296})", {}},
        {"array root", R"([1,2])", {}},
        {"number root", "12", {}},
        {"nesting past the parser's limit", deep, {}},
    };
    for (const auto& c : cases)
    {
        TextMap map;
        EXPECT_FALSE(JsonToTextMap(c.json, map)) << c.what;
        EXPECT_EQ(map, c.keptBefore) << c.what;
    }
}

TEST(JsonValueToText, NamesTheWrongTypes)
{
    struct Case
    {
        Json::Value value;
        bool ok;
        std::string text;
    };
    // A refused value still fills the text, with a marker in place of a value, so callers have to
    // look at the result and not at whether the text is empty. Doubles keep six significant
    // digits: 1234567.89 gives 1.23457e+06.
    const Case cases[] = {
        {Json::Value(Json::objectValue), false, "jcr_value_object"},
        {Json::Value(Json::arrayValue), false, "jcr_value_array"},
        {Json::Value(-5), false, "jcr_value_exception"},
        {Json::Value(1234567.89), true, "1.23457e+06"},
        {Json::Value(7u), true, "7"},
    };
    for (const auto& c : cases)
    {
        std::string text;
        EXPECT_EQ(JsonValueToText(c.value, text), c.ok) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST(JsonCheckMember, ThrowsUtf8TextsThatCallersCanCatch)
{
    Json::Value object(Json::objectValue);
    object["有"] = 1;
    EXPECT_NO_THROW(JsonCheckMember(object, "有"));

    struct Case
    {
        Json::Value value;
        std::string name;
        // The exception carries UTF-8 bytes; ExceptionTextUtf8 turns them into the wide text
        // compared here.
        std::wstring message;
    };
    const Case cases[] = {
        {object, "缺少", L"Error:json对象key不存在\r\n缺少"},
        {Json::Value(Json::arrayValue), "x", L"Error:json 不是对象"},
        {Json::Value("text"), "x", L"Error:json 不是对象"},
    };
    for (const auto& c : cases)
    {
        // Stays empty when nothing is thrown, so a missing exception fails the comparison below.
        std::wstring caught;
        try
        {
            JsonCheckMember(c.value, c.name);
        }
        catch (const std::exception& e)
        {
            caught = ExceptionTextUtf8(e);
        }
        EXPECT_EQ(caught, c.message);
    }
}

TEST(CJsonCppData, WritesEmptyListsAsArraysAndNothingAsEmptyText)
{
    CJsonCppData nothing;
    EXPECT_EQ(nothing.ToJson(), L"");

    CJsonCppData data;
    data.SetString(L"name", L"名");
    // An empty object creates the list but adds no element. So "empties" is written as [] and the
    // empty entry between the two people disappears, while SetObject with an empty object leaves
    // no "blank" member at all.
    data.AddToObjectList(L"empties", {});
    data.AddToObjectList(L"people", {{L"n", L"1"}});
    data.AddToObjectList(L"people", {});
    data.AddToObjectList(L"people", {{L"n", L"2"}, {L"m", L"x"}});
    data.AddToStringList(L"tags", L"a");
    data.AddToStringList(L"tags", L"b");
    data.SetObject(L"blank", {});
    data.SetObject(L"obj", {{L"k", L"v"}});
    EXPECT_EQ(
        data.ToJson(),
        LR"({"empties":[],"name":"名","obj":{"k":"v"},"people":[{"n":"1"},{"m":"x","n":"2"}],"tags":["a","b"]})");
}

TEST(CJsonCppData, RootListStandsAloneAndMixedRootsAreRefused)
{
    CJsonCppData list;
    list.AddRootObject({{L"a", L"1"}});
    // Skipped like an empty entry in a named list: two elements come out, not three.
    list.AddRootObject({});
    list.AddRootObject({{L"b", L"2"}});
    EXPECT_EQ(list.ToJson(), LR"([{"a":"1"},{"b":"2"}])");

    // A root is either a list or an object. Mixing them gives empty text whichever kind came
    // first, so both orders are tried.
    CJsonCppData namedFirst;
    namedFirst.SetString(L"x", L"1");
    namedFirst.AddRootObject({{L"a", L"1"}});
    EXPECT_EQ(namedFirst.ToJson(), L"");

    CJsonCppData objectAfterList;
    objectAfterList.AddRootObject({{L"a", L"1"}});
    objectAfterList.SetObject(L"o", {{L"k", L"v"}});
    EXPECT_EQ(objectAfterList.ToJson(), L"");

    // A name used both as a text and as a list ends as the list.
    CJsonCppData clash;
    clash.SetString(L"n", L"text");
    clash.AddToStringList(L"n", L"item");
    EXPECT_EQ(clash.ToJson(), LR"({"n":["item"]})");
}

TEST(JsonValueToString, PrettyOrCompact)
{
    Json::Value value;
    value["a"]["b"] = "中";
    EXPECT_EQ(JsonValueToString(value, false), R"({"a":{"b":"中"}})");
    EXPECT_EQ(JsonValueToString(value, true), "{\n\t\"a\" : \n\t{\n\t\t\"b\" : \"中\"\n\t}\n}");
    EXPECT_EQ(JsonValueToWString(value, false), LR"({"a":{"b":"中"}})");
}
