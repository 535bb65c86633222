/*
 * Answers product queries from public fields or fixed values, and keeps what the program reports
 * in two lists guarded by one mutex. The constructor hands the object to SetProductService and the
 * destructor passes null whichever object was set last, so only one should live at a time. Tests
 * read the reports back as copies, which stay valid while other threads go on reporting.
 */
#pragma once
// A product service whose remote values a test sets, recording the events and opened contacts
// it is handed; installed as the process's service for its lifetime.
#include "utility/ProductService.h"

#include <mutex>
#include <string>
#include <vector>

class TestProductService : public IProductService
{
public:
    struct Event
    {
        std::wstring kind;
        std::wstring json;
        // Memberwise equality lets a test compare a whole recorded list with the expected one.
        bool operator==(const Event&) const = default;
    };
    struct Click
    {
        std::wstring product, source, extra, server;
        bool operator==(const Click&) const = default;
    };

    TestProductService() { SetProductService(this); }
    ~TestProductService() override { SetProductService(nullptr); }
    TestProductService(const TestProductService&) = delete;
    TestProductService& operator=(const TestProductService&) = delete;

    // These fields are read without the lock, so set them before other threads use the service.
    std::wstring statSwitch;
    std::wstring aboutUrl;
    std::wstring feedbackUrl;
    std::wstring systemInfo;

    std::vector<Event> Events() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    std::vector<Click> Clicks() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_clicks;
    }

    void SetProductInfo(const Identity& identity) override { m_identity = identity; }
    Identity GetProductInfo() const override { return m_identity; }
    std::wstring GetConfigValue(const std::wstring&) const override { return {}; }
    std::wstring GetRemoteVersion() const override { return {}; }
    std::wstring GetStatSwitch() const override { return statSwitch; }
    bool GetAdSwitch() const override { return false; }
    std::wstring GetProductPageUrl() const override { return {}; }
    // The same text as GetUpdateVersionInfo, so comparing the two shows no difference.
    std::wstring GetLocalVersion() const override { return L"2.4.2"; }
    std::wstring GetUpdateVersionInfo() const override { return L"2.4.2"; }
    std::wstring GetMachineCode() const override { return {}; }
    std::wstring GetConfigIniPath() const override { return {}; }
    std::wstring GetAppServerBase() const override { return {}; }
    std::wstring GetUserId() const override { return {}; }
    std::wstring GetAboutUrl() const override { return aboutUrl; }
    std::wstring GetFeedbackUrl() const override { return feedbackUrl; }
    std::wstring GetSystemInfoText() const override { return systemInfo; }
    // Ignores the first argument and adds exactly one slash: base "b" and path "p" give "b/p",
    // while a path "/p" gives "b//p".
    std::wstring BuildPageUrl(const std::wstring&, const std::wstring& path,
                              const std::wstring& base) const override
    {
        return base + L"/" + path;
    }
    void ReportClick(const std::wstring& product, const std::wstring& source, const std::wstring& extra,
                     const std::wstring& server) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_clicks.push_back({product, source, extra, server});
    }
    // Events are kept in the order in which the calls obtain the lock.
    void SendEvent(const std::wstring& kind, const std::wstring& json) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back({kind, json});
    }

private:
    // Mutable so that the const getters can lock it; it covers the two lists, not m_identity.
    mutable std::mutex m_lock;
    Identity m_identity;
    std::vector<Event> m_events;
    std::vector<Click> m_clicks;
};
