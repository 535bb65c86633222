/*
 * Settles each service address in the same steps: a starting value, a possible replacement from
 * the settings file, one from the environment, then a check that empties whatever is not a plain
 * http(s) address. The three bases go through this first, because the other addresses are derived
 * from their final values. The online switch is read last and can clear the whole result.
 */
#include "utility/ServiceEndpoints.h"

#include "platform/win/PrivateProfile.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <cwctype>

namespace
{
constexpr size_t kMaxAddress = 2048;

std::wstring Lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring TrimSlashes(std::wstring s)
{
    while (!s.empty() && s.back() == L'/')
        s.pop_back();
    return s;
}

// An override: the environment first, then the settings file; absent keeps `value`.
void Override(std::wstring& value, const wchar_t* iniKey, const char* variable, const std::wstring& iniPath)
{
    if (!iniPath.empty())
    {
        // Two more than the limit leaves room for 2049 characters and the terminator. A longer
        // address is cut to 2049, which is still over the limit, so the check rejects it instead
        // of accepting a shortened one.
        wchar_t buf[kMaxAddress + 2] = {};
        const DWORD n =
            GetPrivateProfileStringW(L"SERVICES", iniKey, L"\x1", buf, kMaxAddress + 2, iniPath.c_str());
        // The odd default tells an absent key from one set to nothing: the first keeps the value,
        // the second empties it and so switches that address off.
        if (!(n == 1 && buf[0] == L'\x1'))
            value = std::wstring(buf, n);
    }
    // Read last, so it wins over the file. A variable that is set but empty also empties the
    // value.
    if (const char* env = std::getenv(variable))
        value = Utf8ToWide(env);
}
} // namespace

std::wstring CheckedHttpAddress(const std::wstring& address)
{
    if (address.empty() || address.size() > kMaxAddress)
        return {};
    const std::wstring lower = Lower(address);
    const bool http = lower.rfind(L"http://", 0) == 0 && address.size() > 7;
    const bool https = lower.rfind(L"https://", 0) == 0 && address.size() > 8;
    if (!http && !https)
        return {};
    for (wchar_t c : address)
        if (c <= L' ' || c == 0x7F)
            return {};
    return address;
}

ServiceEndpoints ServiceEndpoints::Resolve(const std::wstring& appServerRow,
                                           const std::wstring& secondServerRow,
                                           const std::wstring& productPageRow, const std::wstring& iniPath)
{
    ServiceEndpoints e;
    e.appServer = appServerRow;
    e.secondServer = secondServerRow;
    e.productPage = productPageRow;
    Override(e.appServer, L"AppServer", "VNSM_APP_SERVER", iniPath);
    Override(e.secondServer, L"SecondServer", "VNSM_SECOND_SERVER", iniPath);
    Override(e.productPage, L"ProductPage", "VNSM_PRODUCT_PAGE", iniPath);
    e.appServer = TrimSlashes(CheckedHttpAddress(e.appServer));
    e.secondServer = TrimSlashes(CheckedHttpAddress(e.secondServer));
    e.productPage = CheckedHttpAddress(e.productPage);

    // Derived from the rows, each replaceable on its own.
    e.logServer = e.appServer;
    e.statistics = e.secondServer;
    e.adServer = e.secondServer;
    e.aboutPage = e.productPage;
    e.feedbackPage = e.appServer.empty() ? std::wstring() : e.appServer + L"/feedback";
    // An override that fails the check below leaves its address empty; the derived value does not
    // come back.
    Override(e.logServer, L"LogServer", "VNSM_LOG_SERVER", iniPath);
    Override(e.statistics, L"StatServer", "VNSM_STAT_SERVER", iniPath);
    Override(e.adServer, L"AdServer", "VNSM_AD_SERVER", iniPath);
    Override(e.aboutPage, L"AboutPage", "VNSM_ABOUT_PAGE", iniPath);
    Override(e.feedbackPage, L"FeedbackPage", "VNSM_FEEDBACK_PAGE", iniPath);
    e.logServer = TrimSlashes(CheckedHttpAddress(e.logServer));
    e.statistics = TrimSlashes(CheckedHttpAddress(e.statistics));
    e.adServer = TrimSlashes(CheckedHttpAddress(e.adServer));
    e.aboutPage = CheckedHttpAddress(e.aboutPage);
    e.feedbackPage = CheckedHttpAddress(e.feedbackPage);

    std::wstring online = L"1";
    Override(online, L"Online", "VNSM_ONLINE", iniPath);
    // Only the exact text "0" switches off; an empty or other value leaves the addresses in place.
    if (online == L"0")
        e = ServiceEndpoints{};
    return e;
}
