#pragma once
// The usage events the windows report. Each report is built only when the product service's
// statistics switch reads exactly "1", and is handed, as JSON text, to the service's event sender.
#include "services/CodeData.h"
#include "services/FrameUsageCounters.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CBLLUsageStats
{
public:
    static CBLLUsageStats& GetInstance();

    bool IsEnabled() const;
    void Send(const std::wstring& kind, CCodeData& data);

    std::wstring GetField(const std::wstring& key) const;
    void SetField(const std::wstring& key, const std::wstring& value);

    void ReportLoadWebPageFail(const std::wstring& url);
    void ReportInvitation();
    // A log event given as JSON: {"log_type": kind, "log_content": {...}}. Anything else is dropped.
    void ForwardLogEvent(const std::string& json);

    // Whole seconds of the steady clock; tests put a fixed clock in its place (null: the real one).
    static int64_t NowSeconds();
    static void SetClock(std::function<int64_t()> clock);

private:
    CBLLUsageStats();
    std::map<std::wstring, std::wstring> m_fields;
};

void ReportMirrorSetting(int resolution, int frameRate, bool isIos);
void ReportFrameWndUsage(const FrameUsageCounters& counters, bool isIos);
void ReportRecordSetting(int format, int quality, int soundFlag, int64_t startTime, bool isIos);
void ReportScreenshotSetting(int format, bool isIos);
