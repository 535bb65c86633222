/*
 * Checks the JSON text that CjJsonCpp builds from names and values: the exact text for each shape,
 * which kind wins when a name is used twice, and a trip through the JsonCpp reader. Texts go in as
 * wide strings and come out as UTF-8, or wide again through ToJsonW. The last test changes a copy
 * and writes a derived class through its base, to show that copies are independent and overrides
 * count.
 */
#include "utility/jJsonCpp.h"

#include <json/json.h>

#include <gtest/gtest.h>

namespace
{
// A payload class in the way the statistics payload uses the builder: its override stores a
// nested builder before writing.
class PayloadWithExt : public CjJsonCpp
{
public:
    CjJsonCpp ext;
    std::string ToJson() override
    {
        // ext is taken over only now, so changes made to it up to the write are included. The base
        // call below is qualified, as a plain ToJson() would enter this override again.
        SetObject(L"ext_data", ext);
        return CjJsonCpp::ToJson();
    }
};

CjJsonCpp Texts(std::initializer_list<std::pair<const std::wstring, std::wstring>> texts)
{
    CjJsonCpp b;
    b.SetStrings(texts);
    return b;
}
} // namespace

TEST(CjJsonCpp, WritesCompactTextForEachShape)
{
    struct Case
    {
        const char* what;
        CjJsonCpp builder;
        std::string want;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing set", CjJsonCpp(), "null"});
    {
        CjJsonCpp b;
        b.SetObject(L"inner", CjJsonCpp());
        b.SetObjectList(L"list", {CjJsonCpp(), Texts({{L"k", L"v"}})});
        cases.push_back({"empty nested builders are null", b, R"({"inner":null,"list":[null,{"k":"v"}]})"});
    }
    {
        // A name set to an empty list is not written at all, while an empty nested builder, as
        // above, keeps its name with null.
        CjJsonCpp b;
        b.SetStringList(L"texts", {});
        b.SetObjectList(L"objects", {});
        b.SetString(L"kept", L"");
        cases.push_back({"empty lists leave the name out", b, R"({"kept":""})"});
    }
    // The order of setting does not count: A (65) comes before a (97), and a before the longer ab.
    cases.push_back({"byte order of names", Texts({{L"b", L"2"}, {L"ab", L"3"}, {L"a", L"1"}, {L"A", L"0"}}),
                     R"({"A":"0","a":"1","ab":"3","b":"2"})"});
    cases.push_back({"raw UTF-8 and escapes", Texts({{L"名字", L"中文😀"}, {L"q", L"say \"hi\"\\\n"}}),
                     "{\"q\":\"say \\\"hi\\\"\\\\\\n\",\"名字\":\"中文😀\"}"});
    {
        CjJsonCpp inner = Texts({{L"x", L"1"}});
        inner.AddToStringList(L"tags", L"t1");
        inner.AddToStringList(L"tags", L"t2");
        CjJsonCpp b;
        b.SetObject(L"o", inner);
        b.SetObjectList(L"arr", {inner, Texts({{L"y", L"2"}})});
        cases.push_back(
            {"nested objects and lists", b,
             R"({"arr":[{"tags":["t1","t2"],"x":"1"},{"y":"2"}],"o":{"tags":["t1","t2"],"x":"1"}})"});
    }
    for (auto& c : cases)
        EXPECT_EQ(c.builder.ToJson(), c.want) << c.what;
}

TEST(CjJsonCpp, NameInTwoCollectionsEndsWithTheLaterKind)
{
    // Texts, text lists, objects, object lists are applied in this order; the later wins.
    CjJsonCpp b;
    // Each name is put into two collections: t into texts and text lists, o into texts and
    // objects, ol into objects and object lists.
    b.SetString(L"t", L"text");
    b.AddToStringList(L"t", L"in list");
    b.SetString(L"o", L"text");
    b.SetObject(L"o", Texts({{L"k", L"v"}}));
    b.SetObject(L"ol", Texts({{L"k", L"v"}}));
    b.SetObjectList(L"ol", {Texts({{L"n", L"1"}})});
    EXPECT_EQ(b.ToJson(), R"({"o":{"k":"v"},"ol":[{"n":"1"}],"t":["in list"]})");
}

TEST(CjJsonCpp, RoundTripsThroughTheJsonReader)
{
    CjJsonCpp inner = Texts({{L"城市", L"Zürich ☃"}});
    inner.SetStringList(L"emoji", {L"😀", L"", L"tab\there"});
    CjJsonCpp b;
    b.SetObject(L"inner", inner);
    b.SetObjectList(L"people", {Texts({{L"name", L"李雷"}}), Texts({{L"name", L"Ünal \"Q\""}})});

    Json::Value root;
    std::string errors;
    // Kept in a variable because parse takes a start and an end: two calls of ToJson would give
    // pointers into two different strings.
    const std::string text = b.ToJson();
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
    EXPECT_EQ(root["inner"]["城市"].asString(), "Zürich ☃");
    EXPECT_EQ(root["inner"]["emoji"][0].asString(), "😀");
    EXPECT_EQ(root["inner"]["emoji"][1].asString(), "");
    EXPECT_EQ(root["inner"]["emoji"][2].asString(), "tab\there");
    EXPECT_EQ(root["people"][1]["name"].asString(), "Ünal \"Q\"");
}

TEST(CjJsonCpp, CopiesAreDeepAndWideOutputUsesTheOverride)
{
    CjJsonCpp original = Texts({{L"a", L"1"}});
    CjJsonCpp copy = original;
    copy.GetString(L"a") = L"changed";
    // GetObject makes the missing entry n and returns a reference to it, so the value set here
    // ends up in copy.
    copy.GetObject(L"n").SetString(L"x", L"y");
    EXPECT_EQ(original.ToJson(), R"({"a":"1"})");
    EXPECT_EQ(copy.ToJson(), R"({"a":"changed","n":{"x":"y"}})");

    PayloadWithExt payload;
    payload.SetString(L"event", L"启动");
    payload.ext.SetString(L"k", L"v");
    CjJsonCpp& asBase = payload;
    // ToJsonW goes through the virtual ToJson, so ext_data appears although the call is made
    // through the base class.
    EXPECT_EQ(asBase.ToJsonW(), LR"({"event":"启动","ext_data":{"k":"v"}})");
    EXPECT_EQ(original.ToJsonW(), LR"({"a":"1"})");
}
