#include "utility/ProductService.h"

#include "utility/MachineCode.h"
#include "utility/SysInfo.h"
#include "utility/TextConv.h"
#include "utility/UrlCode.h"
#include "utility/winutil/WinUtil.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace
{
// The version the bottom bar shows.
constexpr const wchar_t* kLocalVersion = L"2.4.2";

class CLocalProductService : public IProductService
{
public:
    void SetProductInfo(const Identity& identity) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_identity = identity;
    }
    Identity GetProductInfo() const override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_identity;
    }

    std::wstring GetConfigValue(const std::wstring&) const override { return {}; }
    std::wstring GetRemoteVersion() const override { return {}; }
    std::wstring GetStatSwitch() const override { return {}; }
    bool GetAdSwitch() const override { return false; }
    std::wstring GetProductPageUrl() const override { return Row(kProductPage); }

    std::wstring GetLocalVersion() const override { return kLocalVersion; }
    std::wstring GetUpdateVersionInfo() const override { return kLocalVersion; }
    std::wstring GetMachineCode() const override { return ReadMachineCode(); }
    std::wstring GetConfigIniPath() const override
    {
        const std::wstring path = Row(kConfigIni);
        return path.empty() ? WinUtil::GetConfigIniPath() : path;
    }
    std::wstring GetAppServerBase() const override { return Row(kAppServer); }
    std::wstring GetUserId() const override { return {}; }

    std::wstring GetAboutUrl() const override { return Row(kProductPage); }
    std::wstring GetFeedbackUrl() const override { return {}; }
    std::wstring GetSystemInfoText() const override { return CSysInfo::GetSysName(); }
    std::wstring BuildPageUrl(const std::wstring& queryJson, const std::wstring& path,
                              const std::wstring& serverBase) const override
    {
        std::wstring url = serverBase;
        while (!url.empty() && url.back() == L'/')
            url.pop_back();
        size_t start = 0;
        while (start < path.size() && path[start] == L'/')
            ++start;
        url += L"/" + path.substr(start);
        if (queryJson.empty())
            return url;
        // The JSON goes into the address percent-encoded, after the path's own "?" when it has one.
        const wchar_t* sep = url.back() == L'?' ? L"" : url.find(L'?') != std::wstring::npos ? L"&" : L"?";
        return url + sep + L"q=" + Utf8ToWide(UrlEncode(WideToUtf8(queryJson), 0));
    }
    // Nothing leaves the machine.
    void ReportClick(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {}
    // Reports come from the UI thread: they only queue, the delivery happens elsewhere.
    void SendEvent(const std::wstring& kind, const std::wstring& json) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_events.size() >= kMaxQueuedEvents)
            m_events.erase(m_events.begin());
        m_events.push_back({kind, json});
    }

    std::vector<QueuedEvent> TakeEvents()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_events, {});
    }

private:
    std::wstring Row(IdentityRow row) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_identity[row];
    }

    mutable std::mutex m_lock;
    Identity m_identity;
    std::vector<QueuedEvent> m_events;
};

std::atomic<IProductService*> g_override{nullptr};
} // namespace

std::unique_ptr<IProductService> CreateLocalProductService()
{
    return std::make_unique<CLocalProductService>();
}

IProductService& GetProductService()
{
    if (IProductService* s = g_override.load())
        return *s;
    static CLocalProductService local;
    return local;
}

void SetProductService(IProductService* service)
{
    g_override.store(service);
}

std::vector<QueuedEvent> TakeQueuedEvents(IProductService& service)
{
    auto* local = dynamic_cast<CLocalProductService*>(&service);
    return local ? local->TakeEvents() : std::vector<QueuedEvent>{};
}
