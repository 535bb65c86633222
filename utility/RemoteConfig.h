#pragma once
// The remote configuration: one JSON object of strings fetched from the application server.
// Only known keys are kept; a value of the wrong type, too long, or (for the page keys) not an
// http(s) address reads as empty, so nothing the server sends reaches a shell or a command line
// unchecked.
#include <map>
#include <string>

using RemoteConfigValues = std::map<std::wstring, std::wstring>;

// The checked values of a reply body; empty for a body that is not a JSON object.
RemoteConfigValues ParseRemoteConfig(const std::string& body);

// The configuration request's address: {appServer}/config?pid=..&ver=..&mcode=..; empty without a
// server.
std::wstring RemoteConfigUrl(const std::wstring& appServer, const std::wstring& productId,
                             const std::wstring& version, const std::wstring& machineCode);

// One GET with bounded time-outs; the checked values, empty on any failure (a non-2xx status too).
RemoteConfigValues FetchRemoteConfig(const std::wstring& url);
