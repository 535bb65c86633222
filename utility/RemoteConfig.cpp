/*
 * Builds the configuration request's address, sends it as one GET and reduces the JSON reply to a
 * fixed table of keys. Each stage passes emptiness on: without a server there is no address,
 * without an address no request, and a failed request or unusable body gives an empty map.
 */
#include "utility/RemoteConfig.h"

#include "platform/win/JsonText.h"
#include "utility/CurlHttpBase.h"
#include "utility/ServiceEndpoints.h"
#include "utility/TextConv.h"
#include "utility/UrlCode.h"

#include <json/json.h>


namespace
{
constexpr int kConnectTimeoutMs = 3000;
constexpr int kTotalTimeoutMs = 8000;
// A reply of more than 65,536 bytes is dropped whole before it is parsed.
constexpr size_t kMaxBody = 64 * 1024;

// The length limit counts wide characters after the conversion from UTF-8; the flag marks values
// that must also pass CheckedHttpAddress.
struct Key
{
    const wchar_t* name;
    size_t maxLength;
    bool address;
};
constexpr Key kKeys[] = {
    {L"version", 32, false},   {L"ForceUpdate", 16, false}, {L"statistics", 16, false},
    {L"advertise", 16, false}, {L"jcurl", 2048, true},      {L"squrl", 2048, true},
    {L"kfurl", 2048, true},
};

std::string Encode(const std::wstring& value)
{
    return UrlEncode(WideToUtf8(value), 0);
}
} // namespace

RemoteConfigValues ParseRemoteConfig(const std::string& body)
{
    RemoteConfigValues out;
    if (body.size() > kMaxBody)
        return out;
    // The server's body may nest deeper than the JSON library takes, and it throws for that.
    Json::Value root;
    if (!ParseJsonText(body, root) || !root.isObject())
        return out;
    for (const Key& key : kKeys)
    {
        // For a missing key this yields a JSON null, which is no string and so reads as empty.
        const Json::Value& v = root[WideToUtf8(key.name)];
        std::wstring text;
        if (v.isString())
            text = Utf8ToWide(v.asString());
        // An overlong value is dropped, not cut: a version of 33 characters reads as empty.
        if (text.size() > key.maxLength || text.find(L'\0') != std::wstring::npos)
            text.clear();
        if (key.address)
            text = CheckedHttpAddress(text);
        // Every key of the table gets an entry, if only an empty one, whereas a rejected body
        // gives a map without entries.
        out[key.name] = text;
    }
    return out;
}

std::wstring RemoteConfigUrl(const std::wstring& appServer, const std::wstring& productId,
                             const std::wstring& version, const std::wstring& machineCode)
{
    if (appServer.empty())
        return {};
    // The server's address is expected without a trailing slash, as ServiceEndpoints::Resolve
    // leaves it.
    return appServer + L"/config?pid=" + Utf8ToWide(Encode(productId)) + L"&ver=" +
           Utf8ToWide(Encode(version)) + L"&mcode=" + Utf8ToWide(Encode(machineCode));
}

RemoteConfigValues FetchRemoteConfig(const std::wstring& url)
{
    if (url.empty())
        return {};
    CCurlHttpQuery query(WideToUtf8(url).c_str(), nullptr, kConnectTimeoutMs, kTotalTimeoutMs, false);
    if (!query.Request())
        return {};
    const long status = query.GetResponseStatus();
    if (status < 200 || status > 299)
        return {};
    return ParseRemoteConfig(std::string(query.GetResponseData(), query.GetResponseSize()));
}
