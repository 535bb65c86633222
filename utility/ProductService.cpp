/*
 * Supplies the program's identity, service addresses and remotely fetched settings behind one
 * interface. Handing over the identity resolves the addresses and, the first time an application
 * server is known, starts a worker thread that fetches the settings. When the fetch returns, the
 * values are stored and the callbacks waiting for them run on that worker. Identity, endpoints,
 * settings and waiters share one mutex, so getters hand out copies. Callers reach the service
 * through a global accessor that prefers an installed replacement over the built-in instance.
 */
#include "utility/ProductService.h"

#include "utility/EventSender.h"
#include "utility/MachineCode.h"
#include "utility/RemoteConfig.h"
#include "utility/ServiceEndpoints.h"
#include "utility/SysInfo.h"
#include "utility/TextConv.h"
#include "utility/UrlCode.h"
#include "utility/winutil/WinUtil.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// The version the bottom bar shows.
constexpr const wchar_t* kLocalVersion = L"2.4.2";

class CLocalProductService : public IProductService
{
public:
    ~CLocalProductService() override
    {
        // The worker uses this object's members, so it must end before they go; destroying a
        // joinable std::thread would also terminate the program. Destruction can therefore last as
        // long as a fetch still under way.
        if (m_configWorker.joinable())
            m_configWorker.join();
    }

    void SetProductInfo(const Identity& identity) override
    {
        std::wstring configUrl;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_identity = identity;
            const std::wstring ini =
                identity[kConfigIni].empty() ? WinUtil::GetConfigIniPath() : identity[kConfigIni];
            m_endpoints = ServiceEndpoints::Resolve(identity[kAppServer], identity[kSecondServer],
                                                    identity[kProductPage], ini);
            m_events.SetAddress(m_endpoints.statistics);
            // One request per process: a second hand-over keeps what the first one asked.
            if (!m_configAsked && !m_endpoints.appServer.empty())
            {
                m_configAsked = true;
                // Cleared under the same lock that marks the request as asked and before the
                // worker exists, so a callback registered from here on is queued until Settle
                // runs.
                m_configSettled = false;
                configUrl = RemoteConfigUrl(m_endpoints.appServer, identity[kProductId], kLocalVersion,
                                            ReadMachineCode());
            }
        }
        // Started outside the lock, and at most once per object because m_configAsked is never
        // reset; assigning over a joinable thread would terminate the program.
        if (!configUrl.empty())
            m_configWorker = std::thread([this, configUrl] { Settle(FetchRemoteConfig(configUrl)); });
    }
    Identity GetProductInfo() const override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_identity;
    }

    std::wstring GetConfigValue(const std::wstring& key) const override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_remote.find(key);
        // A missing key and a fetch still under way look the same to the caller: an empty text. So
        // the advertising switch reads as off until a "1" has arrived.
        return it == m_remote.end() ? std::wstring() : it->second;
    }
    std::wstring GetRemoteVersion() const override { return GetConfigValue(L"version"); }
    std::wstring GetStatSwitch() const override { return GetConfigValue(L"statistics"); }
    bool GetAdSwitch() const override { return GetConfigValue(L"advertise") == L"1"; }
    std::wstring GetProductPageUrl() const override { return Endpoints().productPage; }

    std::wstring GetLocalVersion() const override { return kLocalVersion; }
    std::wstring GetUpdateVersionInfo() const override { return kLocalVersion; }
    std::wstring GetMachineCode() const override { return ReadMachineCode(); }
    std::wstring GetConfigIniPath() const override
    {
        const std::wstring path = Row(kConfigIni);
        return path.empty() ? WinUtil::GetConfigIniPath() : path;
    }
    std::wstring GetAppServerBase() const override { return Endpoints().appServer; }
    std::wstring GetUserId() const override { return {}; }

    std::wstring GetAboutUrl() const override { return Endpoints().aboutPage; }
    std::wstring GetFeedbackUrl() const override { return Endpoints().feedbackPage; }
    std::wstring GetSystemInfoText() const override { return CSysInfo::GetSysName(); }
    std::wstring BuildPageUrl(const std::wstring& queryJson, const std::wstring& path,
                              const std::wstring& serverBase) const override
    {
        // Exactly one slash joins the two parts: "host//" and "/page?id=3" give "host/page?id=3",
        // and a query then follows as "&q=". A path ending in "?" gets "q=" directly, any other
        // path without "?" gets "?q=".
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
    // Clicks are only counted by the pages the program opens; nothing is sent for them.
    void ReportClick(const std::wstring&, const std::wstring&, const std::wstring&,
                     const std::wstring&) override
    {
    }
    void SendEvent(const std::wstring& kind, const std::wstring& json) override
    {
        // Statistics stay off unless the remote switch says "1".
        if (GetStatSwitch() != L"1")
            return;
        m_events.Post(kind, json);
    }

    std::wstring GetLogServerBase() const override { return Endpoints().logServer; }
    std::wstring GetAdServerBase() const override { return Endpoints().adServer; }
    bool IsRemoteConfigSettled() const override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_configSettled;
    }
    void WhenRemoteConfigSettled(std::function<void()> done) override
    {
        if (!done)
            return;
        {
            // Test and queueing share one lock; otherwise Settle could empty the list in between
            // and the callback would never run.
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_configSettled)
            {
                m_waiters.push_back(std::move(done));
                return;
            }
        }
        // Runs at once on the caller's thread, with the lock released so the callback may call the
        // service again.
        done();
    }

private:
    void Settle(RemoteConfigValues values)
    {
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_remote = std::move(values);
            m_configSettled = true;
            // Taking the list out lets the callbacks run without the lock, which is not recursive,
            // so they can read the new values through the getters.
            waiters.swap(m_waiters);
        }
        for (auto& w : waiters)
            w();
    }
    std::wstring Row(IdentityRow row) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_identity[row];
    }
    // Takes the lock itself, so it must not be called with m_lock held. The copy stays valid when
    // a later SetProductInfo replaces the endpoints.
    ServiceEndpoints Endpoints() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_endpoints;
    }

    mutable std::mutex m_lock;
    Identity m_identity;
    ServiceEndpoints m_endpoints;
    RemoteConfigValues m_remote;
    bool m_configAsked = false;
    // Starts true: with no request made there is nothing to wait for, and callbacks run
    // immediately.
    bool m_configSettled = true;
    std::vector<std::function<void()>> m_waiters;
    std::thread m_configWorker;
    CEventSender m_events;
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

// Only the pointer is stored: the caller keeps ownership and must keep the object alive while it
// is installed. Null brings back the built-in service.
void SetProductService(IProductService* service)
{
    g_override.store(service);
}
