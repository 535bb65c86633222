#pragma once
// The product-service interface: the product's identity and configuration as the windows read
// them. Local values come from the identity handed over at start-up, the settings file and the
// machine; remote values come from one configuration request to the application server and read
// as empty until it answered (or when no server is set, which is the default: then nothing is
// ever contacted). Usage events go to the statistics server from a worker queue.
#include <array>
#include <functional>
#include <memory>
#include <string>

class IProductService
{
public:
    // The fifteen texts of the product identity, in the order the entry hands them over.
    using Identity = std::array<std::wstring, 15>;
    enum IdentityRow
    {
        kAppName = 0,
        kConfigIni = 1,
        kProductLine = 2,
        kChannel = 3,
        kProductGroup = 4,
        kAppKey = 5,
        kAppServer = 6,
        kSecondServer = 7,
        kProductPage = 8,
        kProductId = 9,
        kAppKey2 = 10
    };

    virtual ~IProductService() = default;
    virtual void SetProductInfo(const Identity& identity) = 0;
    virtual Identity GetProductInfo() const = 0;

    // Remote configuration by key ("jcurl", "squrl", "kfurl", "ForceUpdate"); empty when missing.
    virtual std::wstring GetConfigValue(const std::wstring& key) const = 0;
    virtual std::wstring GetRemoteVersion() const = 0;
    virtual std::wstring GetStatSwitch() const = 0; // events go out only when it is "1"
    virtual bool GetAdSwitch() const = 0;
    virtual std::wstring GetProductPageUrl() const = 0;

    virtual std::wstring GetLocalVersion() const = 0;
    virtual std::wstring GetUpdateVersionInfo() const = 0;
    virtual std::wstring GetMachineCode() const = 0;
    virtual std::wstring GetConfigIniPath() const = 0;
    virtual std::wstring GetAppServerBase() const = 0;
    virtual std::wstring GetUserId() const = 0;

    virtual std::wstring GetAboutUrl() const = 0;
    virtual std::wstring GetFeedbackUrl() const = 0;
    virtual std::wstring GetSystemInfoText() const = 0;
    // serverBase + "/" + path, then "q=" and the query text percent-encoded, after "?" (or "&"
    // when the path has its "?" already).
    virtual std::wstring BuildPageUrl(const std::wstring& queryJson, const std::wstring& path,
                                      const std::wstring& serverBase) const = 0;
    virtual void ReportClick(const std::wstring& product, const std::wstring& source, const std::wstring& extra,
                             const std::wstring& server) = 0;
    // Hands one usage event over for delivery; never waits for the network.
    virtual void SendEvent(const std::wstring& kind, const std::wstring& json) = 0;

    // The crash-report server's base ({log}/DoLoadLog.php) and the advertisement server's base.
    virtual std::wstring GetLogServerBase() const { return {}; }
    virtual std::wstring GetAdServerBase() const { return {}; }
    // True once the remote configuration has arrived, failed, or will never be asked for.
    virtual bool IsRemoteConfigSettled() const { return true; }
    // Runs `done` once the configuration is settled: at once (on the caller's thread) when it is,
    // else on the worker that fetched it.
    virtual void WhenRemoteConfigSettled(std::function<void()> done)
    {
        if (done)
            done();
    }
};

// The process's service: the local one unless a test put another in its place.
IProductService& GetProductService();
// Replaces the service (null: back to the local one); returns nothing, the caller keeps ownership.
void SetProductService(IProductService* service);

// The local side.
std::unique_ptr<IProductService> CreateLocalProductService();
