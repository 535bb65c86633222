/*
 * Builds usage events and hands them to the product service as JSON text. Each report first asks
 * the statistics switch, then starts from ProcessEvent, adds its own pairs and passes the result
 * to Send; ForwardLogEvent instead checks and relays JSON it is given. Integer setting codes
 * become fixed texts through switches whose default takes any code not listed. One shared instance
 * keeps the fields that outlast a single event, and durations are differences of NowSeconds
 * readings.
 */
#include "services/BLLUsageStats.h"

#include "platform/win/JsonText.h"
#include "utility/Base64Ex.h"
#include "utility/ProductService.h"
#include "utility/TextConv.h"

#include <json/json.h>

#include <chrono>
#include <sstream>

namespace
{
// Returns a reference, so SetClock can replace the very object NowSeconds reads; it starts empty,
// which means the real clock.
std::function<int64_t()>& ClockSlot()
{
    static std::function<int64_t()> clock;
    return clock;
}

const wchar_t* Platform(bool isIos)
{
    return isIos ? L"iOS" : L"Android";
}

CCodeData ProcessEvent(const wchar_t* window)
{
    CCodeData data;
    data.SetWindow(window);
    data.SetButton(L"");
    data.SetType(L"process");
    return data;
}

// Code 0 and any unknown code share the default: 0 and 7 both give "1080P".
const wchar_t* ResolutionText(int code)
{
    switch (code)
    {
    case 1:
        return L"720P";
    case 2:
        return L"480P";
    case 3:
        return L"2K";
    default:
        return L"1080P";
    }
}

// The texts here go into the event as they stand, so translating them would change the reported
// value.
const wchar_t* FrameRateText(int code)
{
    switch (code)
    {
    case 1:
        return L"60";
    case 2:
        return L"无限制";
    default:
        return L"30";
    }
}

const wchar_t* RecordFormatText(int code)
{
    switch (code)
    {
    case 1:
        return L"AVI";
    case 2:
        return L"WMV";
    case 3:
        return L"FLV";
    case 4:
        return L"GIF";
    default:
        return L"MP4";
    }
}

const wchar_t* QualityText(int code)
{
    switch (code)
    {
    case 1:
        return L"标准";
    case 2:
        return L"低";
    default:
        return L"高";
    }
}

const wchar_t* ScreenshotFormatText(int code)
{
    switch (code)
    {
    case 1:
        return L"JPG";
    case 2:
        return L"BMP";
    default:
        return L"PNG";
    }
}
} // namespace

// Seeds the fields, so a report sent before any SetField still carries "other" as its
// function_module.
CBLLUsageStats::CBLLUsageStats() : m_fields{{L"function_module", L"other"}, {L"trigger_position", L"title"}}
{
}

CBLLUsageStats& CBLLUsageStats::GetInstance()
{
    static CBLLUsageStats* instance = new CBLLUsageStats(); // lives until the process ends
    return *instance;
}

bool CBLLUsageStats::IsEnabled() const
{
    // Asked afresh on each call, so a changed switch counts from the next event on.
    return GetProductService().GetStatSwitch() == L"1";
}

void CBLLUsageStats::Send(const std::wstring& kind, CCodeData& data)
{
    // Does not look at the switch itself: callers must check IsEnabled first.
    GetProductService().SendEvent(kind, data.ToJsonW());
}

std::wstring CBLLUsageStats::GetField(const std::wstring& key) const
{
    // Looks up with find, since operator[] would insert the key; an unknown key gives the same
    // empty text as a stored empty value.
    const auto it = m_fields.find(key);
    return it == m_fields.end() ? std::wstring() : it->second;
}

void CBLLUsageStats::SetField(const std::wstring& key, const std::wstring& value)
{
    m_fields[key] = value;
}

int64_t CBLLUsageStats::NowSeconds()
{
    if (ClockSlot())
        return ClockSlot()();
    using namespace std::chrono;
    // The steady clock's starting point is arbitrary, so only differences between two readings
    // mean anything. Fractions are cut off: 1.9 s gives 1.
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

void CBLLUsageStats::SetClock(std::function<int64_t()> clock)
{
    ClockSlot() = std::move(clock);
}

void CBLLUsageStats::ReportLoadWebPageFail(const std::wstring& url)
{
    if (!IsEnabled())
        return;
    CCodeData data = ProcessEvent(L"");
    data.AddExt(L"describe", L"load_web_page_fail");
    data.AddExt(L"url", CBase64Ex().EncodeString(url));
    Send(L"3", data);
}

void CBLLUsageStats::ReportInvitation()
{
    // Statistics that are switched off stay off for this event too.
    if (!IsEnabled())
        return;
    CCodeData data = ProcessEvent(L"MainWnd");
    data.AddExt(L"event_type", L"invitation");
    data.AddExt(L"function_module", GetField(L"function_module"));
    Send(L"1", data);
}

void CBLLUsageStats::ForwardLogEvent(const std::string& json)
{
    if (!IsEnabled())
        return;
    // The page's event may nest deeper than the JSON library takes, and it throws for that.
    Json::Value root;
    // Members can be looked up by name only in an object, so a top-level array or number ends
    // here.
    if (!ParseJsonText(json, root) || !root.isObject())
        return;
    // A member of the wrong type would make the JSON library throw or assert: drop the event.
    const Json::Value& kind = root["log_type"];
    // A copy, so the window can be filled in below without touching root. A missing member reads
    // as null and fails the type checks that follow.
    Json::Value content = root["log_content"];
    if (!kind.isString() || !content.isObject())
        return;
    if (content.isMember("window"))
    {
        const Json::Value& window = content["window"];
        if (!window.isString())
            return;
        // Only an empty window is replaced; an event without a "window" member goes out without
        // one.
        if (window.asString().empty())
            content["window"] = "MainWnd";
    }
    Json::StreamWriterBuilder writer;
    // Empty indentation puts the whole event on one line.
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    writer["commentStyle"] = "None"; // the event's own comments are not sent on
    // Goes round Send, which takes a CCodeData, because the content is already plain JSON.
    GetProductService().SendEvent(Utf8ToWide(kind.asString()),
                                  Utf8ToWide(Json::writeString(writer, content)));
}

void ReportMirrorSetting(int resolution, int frameRate, bool isIos)
{
    CBLLUsageStats& stats = CBLLUsageStats::GetInstance();
    if (!stats.IsEnabled())
        return;
    CCodeData data = ProcessEvent(L"MainWnd");
    data.AddExt(L"collect_module", L"mirror_setting");
    data.AddExt(L"platform", Platform(isIos));
    data.AddExt(L"resolution", ResolutionText(resolution));
    data.AddExt(L"frame_num", FrameRateText(frameRate));
    stats.Send(L"1", data);
}

void ReportFrameWndUsage(const FrameUsageCounters& counters, bool isIos)
{
    CBLLUsageStats& stats = CBLLUsageStats::GetInstance();
    if (!stats.IsEnabled())
        return;
    CCodeData data = ProcessEvent(L"FrameWnd");
    data.AddExt(L"collect_module", L"click_sub");
    data.AddExt(L"platform", Platform(isIos));
    data.AddExt(L"fullscreen", std::to_wstring(counters.fullscreen));
    data.AddExt(L"topwindow", std::to_wstring(counters.topwindow));
    data.AddExt(L"screenshot", std::to_wstring(counters.screenshot));
    data.AddExt(L"record", std::to_wstring(counters.record));
    data.AddExt(L"paint", std::to_wstring(counters.paint));
    data.AddExt(L"recriminat", std::to_wstring(counters.recriminat));
    // startTime must itself come from NowSeconds, not from wall time: a start of 100 and a reading
    // of 160 give "60".
    data.AddExt(L"use_duration", std::to_wstring(CBLLUsageStats::NowSeconds() - counters.startTime));
    stats.Send(L"1", data);
}

void ReportRecordSetting(int format, int quality, int soundFlag, int64_t startTime, bool isIos)
{
    CBLLUsageStats& stats = CBLLUsageStats::GetInstance();
    if (!stats.IsEnabled())
        return;
    CCodeData data = ProcessEvent(L"FrameWnd");
    data.AddExt(L"collect_module", L"record_setting");
    data.AddExt(L"platform", Platform(isIos));
    data.AddExt(L"recode_duration", std::to_wstring(CBLLUsageStats::NowSeconds() - startTime));
    data.AddExt(L"record_format", RecordFormatText(format));
    data.AddExt(L"quality", QualityText(quality));
    // The flag runs opposite to the usual sense: 0 reports sound as on, any other value as off.
    data.AddExt(L"soundfrom", soundFlag == 0 ? L"开" : L"关");
    stats.Send(L"1", data);
}

void ReportScreenshotSetting(int format, bool isIos)
{
    CBLLUsageStats& stats = CBLLUsageStats::GetInstance();
    if (!stats.IsEnabled())
        return;
    CCodeData data = ProcessEvent(L"FrameWnd");
    data.AddExt(L"collect_module", L"screenshot_setting");
    data.AddExt(L"platform", Platform(isIos));
    data.AddExt(L"screenshot_format", ScreenshotFormatText(format));
    stats.Send(L"1", data);
}
