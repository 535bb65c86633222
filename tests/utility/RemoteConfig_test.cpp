// The remote configuration keeps only checked values, and the addresses the program contacts
// come from the identity, [SERVICES] in config.ini and VNSM_ variables, empty by default.
#include "utility/RemoteConfig.h"
#include "utility/ServiceEndpoints.h"

#include "platform/win/PrivateProfile.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

// Each row parses one body and looks up one key. A key missing from the result is read as an empty
// string, so an empty `want` means the value was dropped. Only JSON strings get through: 2410,
// true and an array are dropped even under a known key.
TEST(RemoteConfig, ValuesAreCheckedOneByOne)
{
    const std::string longText(3000, 'a');
    struct Row
    {
        std::string body;
        const wchar_t* key;
        std::wstring want;
    };
    const Row rows[] = {
        {R"({"version":"2.4.10"})", L"version", L"2.4.10"},
        {R"({"version":2410})", L"version", L""},
        {R"({"version":"2.4.10.1.2.3.4.5.6.7.8.9.10.11.12.13"})", L"version", L""},
        {R"({"ForceUpdate":"1"})", L"ForceUpdate", L"1"},
        {R"({"ForceUpdate":true})", L"ForceUpdate", L""},
        {R"({"jcurl":"https://h.example/guide"})", L"jcurl", L"https://h.example/guide"},
        {R"({"jcurl":"file:///etc/passwd"})", L"jcurl", L""},
        {R"j({"squrl":"javascript:alert(1)"})j", L"squrl", L""},
        {R"({"kfurl":"http://h/a b"})", L"kfurl", L""},
        {R"({"kfurl":"http://h/)" + longText + R"("})", L"kfurl", L""},
        {R"({"kfurl":["http://h/"]})", L"kfurl", L""},
        {R"({"statistics":"1","advertise":"0"})", L"statistics", L"1"},
        {R"({"statistics":"1","advertise":"0"})", L"advertise", L"0"},
        {R"(["version"])", L"version", L""},
        {"not json", L"version", L""},
        // Deeper than the JSON library's nesting limit: it throws rather than fail.
        {std::string(1100, '[') + std::string(1100, ']'), L"version", L""},
        {R"({"version":"1","x":)" + std::string(1100, '[') + std::string(1100, ']') + "}", L"version", L""},
    };
    for (const Row& r : rows)
    {
        const RemoteConfigValues v = ParseRemoteConfig(r.body);
        const auto it = v.find(r.key);
        // The body is cut to 80 characters because some rows run to thousands, which would bury a
        // failure message.
        EXPECT_EQ(it == v.end() ? std::wstring() : it->second, r.want) << r.body.substr(0, 80);
    }
    // Counting the key tells an absent entry from one stored empty, which the lookup in the loop
    // treats alike.
    EXPECT_EQ(ParseRemoteConfig(R"({"other":"x"})").count(L"other"), 0u);
}

TEST(RemoteConfig, RequestAddress)
{
    EXPECT_EQ(RemoteConfigUrl(L"", L"550242000", L"2.4.2", L"m"), L"");
    // The blank becomes %20 and the ampersand %26; left as it is, the ampersand would end mcode
    // and begin another parameter.
    EXPECT_EQ(RemoteConfigUrl(L"http://h", L"550242000", L"2.4.2", L"a b&c"),
              L"http://h/config?pid=550242000&ver=2.4.2&mcode=a%20b%26c");
}

TEST(ServiceEndpoints, EmptyByDefaultThenIniThenEnvironment)
{
    TempHome home;
    // The environment overrides config.ini, so variables set on the machine running the test would
    // change the results below.
    for (const char* v :
         {"VNSM_APP_SERVER", "VNSM_SECOND_SERVER", "VNSM_PRODUCT_PAGE", "VNSM_LOG_SERVER", "VNSM_STAT_SERVER",
          "VNSM_AD_SERVER", "VNSM_ABOUT_PAGE", "VNSM_FEEDBACK_PAGE", "VNSM_ONLINE"})
        home.SetEnv(v, std::nullopt);
    const std::wstring ini = home.WPath("config.ini");

    ServiceEndpoints e = ServiceEndpoints::Resolve(L"", L"", L"", ini);
    for (const std::wstring* s : {&e.appServer, &e.secondServer, &e.productPage, &e.logServer, &e.statistics,
                                  &e.adServer, &e.aboutPage, &e.feedbackPage})
        EXPECT_EQ(*s, L"");

    e = ServiceEndpoints::Resolve(L"http://app/", L"http://two", L"ftp://page", ini);
    EXPECT_EQ(e.appServer, L"http://app");
    EXPECT_EQ(e.logServer, L"http://app");
    EXPECT_EQ(e.statistics, L"http://two");
    EXPECT_EQ(e.adServer, L"http://two");
    EXPECT_EQ(e.productPage, L"") << "not http(s)";
    EXPECT_EQ(e.feedbackPage, L"http://app/feedback");

    ASSERT_TRUE(
        WritePrivateProfileStringW(L"SERVICES", L"LogServer", L"http://127.0.0.1:1/log", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"SERVICES", L"StatServer", L"", ini.c_str()));
    e = ServiceEndpoints::Resolve(L"http://app", L"http://two", L"", ini);
    EXPECT_EQ(e.logServer, L"http://127.0.0.1:1/log");
    EXPECT_EQ(e.statistics, L"") << "an empty entry switches the statistics off";

    home.SetEnv("VNSM_LOG_SERVER", "https://env.example/x");
    e = ServiceEndpoints::Resolve(L"http://app", L"http://two", L"", ini);
    EXPECT_EQ(e.logServer, L"https://env.example/x");

    // Zero blanks everything checked here, even the log server still set in both config.ini and
    // the environment.
    home.SetEnv("VNSM_ONLINE", "0");
    e = ServiceEndpoints::Resolve(L"http://app", L"http://two", L"http://p", ini);
    EXPECT_EQ(e.appServer, L"");
    EXPECT_EQ(e.logServer, L"");
    EXPECT_EQ(e.productPage, L"");
}
