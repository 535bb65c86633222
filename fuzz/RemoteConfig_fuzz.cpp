// The remote configuration as the application server may send it: whatever the body, only the
// known keys come out, within their lengths, and the page keys hold http(s) addresses or nothing.
#include "utility/RemoteConfig.h"

#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const RemoteConfigValues values =
        ParseRemoteConfig(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& [key, value] : values)
    {
        const bool page = key == L"jcurl" || key == L"squrl" || key == L"kfurl";
        const bool known =
            page || key == L"version" || key == L"ForceUpdate" || key == L"statistics" || key == L"advertise";
        if (!known || value.size() > (page ? 2048u : 32u))
            std::abort();
        std::wstring lower = value.substr(0, 8);
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(std::towlower(c));
        if (page && !value.empty() && lower.rfind(L"http://", 0) != 0 && lower.rfind(L"https://", 0) != 0)
            std::abort();
        for (wchar_t c : value)
            if (page && c <= L' ')
                std::abort();
    }
    return 0;
}
