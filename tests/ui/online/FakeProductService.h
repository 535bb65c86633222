/*
 * Answers the program's product queries from plain fields, so a test can steer version,
 * configuration and paths without a real service. The getters read the fields at call time, so a
 * test may fill them before or after installing the object. ServiceScope makes the object the
 * process-wide service, where the code under test finds it. The object must be declared before its
 * scope, so that it is still alive when the scope removes it.
 */
#pragma once
// A product service with the values a test gives it; everything else empty.
#include "utility/ProductService.h"

#include <map>

class FakeProductService : public IProductService
{
public:
    std::map<std::wstring, std::wstring> config;
    std::wstring remoteVersion, iniPath, appServer, user;

    void SetProductInfo(const Identity&) override {}
    Identity GetProductInfo() const override { return {}; }
    std::wstring GetConfigValue(const std::wstring& key) const override
    {
        // find() instead of [], which would not compile in a const method; an unknown key gives an
        // empty string.
        const auto it = config.find(key);
        return it == config.end() ? std::wstring() : it->second;
    }
    std::wstring GetRemoteVersion() const override { return remoteVersion; }
    std::wstring GetStatSwitch() const override { return {}; }
    bool GetAdSwitch() const override { return false; }
    std::wstring GetProductPageUrl() const override { return {}; }
    // Tests offer 2.4.10 against this: newer by number, though smaller when compared as text.
    std::wstring GetLocalVersion() const override { return L"2.4.2"; }
    std::wstring GetUpdateVersionInfo() const override { return L"2.4.2"; }
    std::wstring GetMachineCode() const override { return L"M"; }
    std::wstring GetConfigIniPath() const override { return iniPath; }
    std::wstring GetAppServerBase() const override { return appServer; }
    std::wstring GetUserId() const override { return user; }
    std::wstring GetAboutUrl() const override { return {}; }
    std::wstring GetFeedbackUrl() const override { return {}; }
    std::wstring GetSystemInfoText() const override { return {}; }
    std::wstring BuildPageUrl(const std::wstring&, const std::wstring&, const std::wstring&) const override
    {
        return {};
    }
    void ReportClick(const std::wstring&, const std::wstring&, const std::wstring&,
                     const std::wstring&) override
    {
    }
    void SendEvent(const std::wstring&, const std::wstring&) override {}
};

// Puts the fake in place of the process's service for one scope.
struct ServiceScope
{
    explicit ServiceScope(IProductService* s) { SetProductService(s); }
    // Leaves no service rather than the previous one, so scopes must not be nested.
    ~ServiceScope() { SetProductService(nullptr); }
};
