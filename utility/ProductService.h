#pragma once
// The product-service interface: the product's identity and configuration as the windows read
// them. Only its local side exists: the identity handed over at start-up, the settings file, the
// machine code; remote values (configuration, versions, switches, user) read as empty texts, as
// on a machine that never reached the maker's service. Usage events wait in a queue for delivery.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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
    virtual void SendEvent(const std::wstring& kind, const std::wstring& json) = 0;
};

// The process's service: the local one unless a test put another in its place.
IProductService& GetProductService();
// Replaces the service (null: back to the local one); returns nothing, the caller keeps ownership.
void SetProductService(IProductService* service);

// The local side.
std::unique_ptr<IProductService> CreateLocalProductService();

// Usage events the local side has queued (kind, JSON text), oldest first; at most
// kMaxQueuedEvents wait, the oldest making room. Taking them empties the queue. Nothing for a
// service that is not a local one.
struct QueuedEvent
{
    std::wstring kind;
    std::wstring json;
};
constexpr std::size_t kMaxQueuedEvents = 256;
std::vector<QueuedEvent> TakeQueuedEvents(IProductService& service);
