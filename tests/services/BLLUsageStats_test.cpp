// Usage events: each report's exact JSON text and kind, and the statistics switch that lets
// events out only when it reads exactly "1".
#include "services/BLLUsageStats.h"
#include "tests/support/TestProductService.h"
#include "utility/ProductService.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// Every start time below is given relative to this fixed moment, so the expected durations are
// exact: a start of kNow - 60 must come out as "60".
constexpr int64_t kNow = 100000;

// SetUp opens the statistics switch and pins the clock. The clock is set through a static function
// and would outlive the test, so TearDown passes nullptr to drop it again. The service belongs to
// the fixture, which the test framework builds anew for each test.
class UsageStats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service.statSwitch = L"1";
        CBLLUsageStats::SetClock([] { return kNow; });
    }
    void TearDown() override { CBLLUsageStats::SetClock(nullptr); }

    TestProductService service;
};

// One row of the table: the call is stored here and run later by the tests, so building the table
// sends nothing. The kind and the JSON are what that single call must produce.
struct Report
{
    const char* what;
    std::function<void()> call;
    const wchar_t* kind;
    const wchar_t* json;
};

std::vector<Report> AllReports()
{
    // Each counter gets a different value, so two fields swapped on their way into the JSON would
    // show up as a mismatch.
    FrameUsageCounters counters;
    counters.fullscreen = 1;
    counters.topwindow = 2;
    counters.screenshot = 3;
    counters.record = 4;
    counters.paint = 5;
    counters.recriminat = 6;
    // The report turns this start into a duration against the pinned clock: 100000 - 99940 gives
    // "use_duration":"60".
    counters.startTime = kNow - 60;
    // The rows take the numeric settings through several of their choices, including values that
    // fall to a default. For sound, 0 reads as on, while 1 and 5 both read as off. A recording
    // that starts at kNow itself must give the duration "0", not an empty text. The keys stand in
    // alphabetical order, and the comparison is on the whole text, so order counts.
    return {
        {"mirror, Android 720P 60", [] { ReportMirrorSetting(1, 1, false); }, L"1",
         LR"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"60","platform":"Android","resolution":"720P"},"type":"process","window":"MainWnd"})"},
        {"mirror, iOS defaults", [] { ReportMirrorSetting(0, 2, true); }, L"1",
         LR"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"无限制","platform":"iOS","resolution":"1080P"},"type":"process","window":"MainWnd"})"},
        {"mirror, 2K 480P", [] { ReportMirrorSetting(3, 9, false); }, L"1",
         LR"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"30","platform":"Android","resolution":"2K"},"type":"process","window":"MainWnd"})"},
        {"frame usage", [counters] { ReportFrameWndUsage(counters, true); }, L"1",
         LR"({"button":"","ext_data":{"collect_module":"click_sub","fullscreen":"1","paint":"5","platform":"iOS","record":"4","recriminat":"6","screenshot":"3","topwindow":"2","use_duration":"60"},"type":"process","window":"FrameWnd"})"},
        {"record, MP4 high, sound on", [] { ReportRecordSetting(0, 0, 0, kNow - 7, false); }, L"1",
         LR"({"button":"","ext_data":{"collect_module":"record_setting","platform":"Android","quality":"高","recode_duration":"7","record_format":"MP4","soundfrom":"开"},"type":"process","window":"FrameWnd"})"},
        {"record, GIF standard, sound off", [] { ReportRecordSetting(4, 1, 1, kNow, true); }, L"1",
         LR"({"button":"","ext_data":{"collect_module":"record_setting","platform":"iOS","quality":"标准","recode_duration":"0","record_format":"GIF","soundfrom":"关"},"type":"process","window":"FrameWnd"})"},
        {"record, AVI low", [] { ReportRecordSetting(1, 2, 5, kNow - 3600, false); }, L"1",
         LR"({"button":"","ext_data":{"collect_module":"record_setting","platform":"Android","quality":"低","recode_duration":"3600","record_format":"AVI","soundfrom":"关"},"type":"process","window":"FrameWnd"})"},
        {"screenshot, iOS BMP", [] { ReportScreenshotSetting(2, true); }, L"1",
         LR"({"button":"","ext_data":{"collect_module":"screenshot_setting","platform":"iOS","screenshot_format":"BMP"},"type":"process","window":"FrameWnd"})"},
        {"screenshot, default PNG", [] { ReportScreenshotSetting(0, false); }, L"1",
         LR"({"button":"","ext_data":{"collect_module":"screenshot_setting","platform":"Android","screenshot_format":"PNG"},"type":"process","window":"FrameWnd"})"},
        {"failed page",
         [] { CBLLUsageStats::GetInstance().ReportLoadWebPageFail(L"http://127.0.0.1:8080/about"); }, L"3",
         LR"({"button":"","ext_data":{"describe":"load_web_page_fail","url":"aHR0cDovLzEyNy4wLjAuMTo4MDgwL2Fib3V0"},"type":"process","window":""})"},
        {"failed page, non-ASCII address",
         [] { CBLLUsageStats::GetInstance().ReportLoadWebPageFail(L"https://例子.测试/关于?a=ü"); }, L"3",
         LR"({"button":"","ext_data":{"describe":"load_web_page_fail","url":"aHR0cHM6Ly/kvovlrZAu5rWL6K+VL+WFs+S6jj9hPcO8"},"type":"process","window":""})"},
        {"invitation", [] { CBLLUsageStats::GetInstance().ReportInvitation(); }, L"1",
         LR"({"button":"","ext_data":{"event_type":"invitation","function_module":"other"},"type":"process","window":"MainWnd"})"},
        {"forwarded log event, empty window filled",
         []
         {
             // Only the inner log_content is sent on, and log_type becomes the kind. The input
             // carries a comment, which the parser has to accept, an empty window, which becomes
             // "MainWnd", and keys out of order, which come out sorted.
             CBLLUsageStats::GetInstance().ForwardLogEvent(
                 R"({"log_type":"2", /* note */ "log_content":{"window":"","b":"文字","a":1}})");
         },
         L"2", LR"({"a":1,"b":"文字","window":"MainWnd"})"},
        {"forwarded log event, window kept",
         [] {
             // A window that already has a text must pass through untouched, unlike the empty one
             // in the row before.
             CBLLUsageStats::GetInstance().ForwardLogEvent(
                 R"({"log_type":"4","log_content":{"window":"X"}})");
         },
         L"4", LR"({"window":"X"})"},
    };
}
} // namespace

TEST_F(UsageStats, EachReportWritesItsExactJsonAndKind)
{
    for (const Report& r : AllReports())
    {
        SCOPED_TRACE(r.what);
        // Events pile up over the loop, so each report is measured against the count just before
        // its own call.
        const size_t before = service.Events().size();
        r.call();
        const auto events = service.Events();
        // Exactly one more event rules out both a lost and a doubled report. The assertion also
        // stops the test before back() could be called on an empty list.
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back().kind, r.kind);
        EXPECT_EQ(events.back().json, r.json);
    }
}

TEST_F(UsageStats, OnlyASwitchOfExactlyOneLetsEventsOut)
{
    // These are near misses: "01" equals one as a number, and " 1" and "1 " differ only by a
    // space. The switch therefore has to be compared as text, without trimming or parsing.
    for (const wchar_t* value : {L"0", L"", L"true", L" 1", L"1 ", L"01"})
    {
        service.statSwitch = value;
        for (const Report& r : AllReports())
        {
            SCOPED_TRACE(r.what);
            r.call();
        }
        // The list is not cleared between the values, so it has to stay empty through all of them.
        EXPECT_TRUE(service.Events().empty())
            << "switch \"" << ::testing::PrintToString(std::wstring(value)) << "\"";
    }
    // The counter-check: the same calls do produce events once the switch is "1". Without it the
    // empty lists above would also pass if the reports never reached the service.
    service.statSwitch = L"1";
    for (const Report& r : AllReports())
        r.call();
    // Calling AllReports() again only builds another table and runs none of its calls, so it adds
    // no events to the count.
    EXPECT_EQ(service.Events().size(), AllReports().size());
}

TEST_F(UsageStats, MistypedLogEventsAreDropped)
{
    // Each text breaks one requirement: valid JSON, an object at the top, a log_type that is a
    // string, a log_content that is an object, and a window that is a string. The two deep ones
    // put the nesting once at the top level and once inside log_content.
    const std::string bad[] = {
        "",
        "not json",
        "[]",
        R"({"log_content":{"window":""}})",
        R"({"log_type":2,"log_content":{"window":""}})",
        R"({"log_type":"1","log_content":"text"})",
        R"({"log_type":"1","log_content":["x"]})",
        R"({"log_type":"1"})",
        R"({"log_type":"1","log_content":{"window":5}})",
        R"({"log_type":"1","log_content":{"window":null}})",
        // Deeper than the JSON library's nesting limit: it throws rather than fail.
        std::string(1100, '[') + std::string(1100, ']'),
        R"({"log_type":"1","log_content":{"x":)" + std::string(1100, '[') + std::string(1100, ']') + "}}",
    };
    for (const std::string& json : bad)
        CBLLUsageStats::GetInstance().ForwardLogEvent(json);
    // Checked once after the whole list: one event from any of the texts fails the test, and so
    // does an exception that escapes ForwardLogEvent.
    EXPECT_TRUE(service.Events().empty());
}

TEST_F(UsageStats, CommonFields)
{
    CBLLUsageStats& stats = CBLLUsageStats::GetInstance();
    EXPECT_EQ(stats.GetField(L"trigger_position"), L"title");
    // An unknown field name reads as an empty text.
    EXPECT_EQ(stats.GetField(L"nothing"), L"");
    stats.SetField(L"function_module", L"menu");
    stats.ReportInvitation();
    // The fields live in the one shared instance, so the change would carry over to later tests.
    // The invitation row in AllReports expects "other" here.
    stats.SetField(L"function_module", L"other");
    ASSERT_EQ(service.Events().size(), 1u);
    EXPECT_EQ(
        service.Events()[0].json,
        LR"({"button":"","ext_data":{"event_type":"invitation","function_module":"menu"},"type":"process","window":"MainWnd"})");
}
