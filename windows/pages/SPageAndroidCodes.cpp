// What the Android page shows to lead a phone to the PC: the connection code and the QR text.
#include "windows/pages/SPageAndroid.h"

#include "utility/ProductService.h"
#include "utility/TextConv.h"
#include "utility/UrlCode.h"

#include <arpa/inet.h>
#include <cwchar>

namespace
{
// When no application server is configured the QR code still leads to a page of ours.
constexpr const wchar_t* kDefaultServer = L"https://www.example.com/screen-mirroring";
} // namespace

// Zero padding fixes the length, so each digit keeps its box: an address ending in 7 with port
// 8080 gives 007 and 08080, shown as 00708080. Port 65535 still fits the five digits.
std::wstring SPageAndroid::ConnectCode(std::uint32_t hostAddress, std::uint16_t port)
{
    wchar_t code[16];
    std::swprintf(code, 16, L"%03d%05d", static_cast<int>(hostAddress & 0xFF), static_cast<int>(port));
    return code;
}

std::vector<std::wstring> SPageAndroid::QrAddresses(const std::vector<NetAdapterInfo>& adapters)
{
    std::vector<std::wstring> out;
    for (const NetAdapterInfo& adapter : adapters)
        for (const sockaddr_in& a : adapter.ipv4)
        {
            // The limit counts across all adapters, so the list can end in the middle of one
            // adapter's addresses.
            if (out.size() >= kMaxQrAddresses)
                return out;
            // In host order the top byte is the first number printed. The longest result has 15
            // characters, which fits the buffer with its terminator.
            const std::uint32_t v = ntohl(a.sin_addr.s_addr);
            wchar_t text[20];
            std::swprintf(text, 20, L"%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
            out.emplace_back(text);
        }
    return out;
}

std::wstring SPageAndroid::QrCodeText(const std::wstring& redirectPage, int port,
                                      const std::vector<std::wstring>& addresses, const std::wstring& version)
{
    if (addresses.empty())
        return {};
    // Every address is followed by a comma, the last one too: A and B give "&ip=A,B,&vform=".
    std::wstring text = redirectPage + L"?port=" + std::to_wstring(port) + L"&ip=";
    for (const std::wstring& a : addresses)
        text += a + L",";
    text += L"&vform=" + version;
    return Utf8ToWide(UrlEncode(WideToUtf8(text), 1));
}

bool SPageAndroid::AdapterIPv4(const NetAdapterInfo* adapter, std::uint32_t& address)
{
    // On false the caller's address is left unchanged; the empty check also protects front()
    // below.
    if (!adapter || adapter->ipv4.empty() ||
        (adapter->ifType != IF_TYPE_ETHERNET_CSMACD && adapter->ifType != IF_TYPE_IEEE80211))
        return false;
    address = ntohl(adapter->ipv4.front().sin_addr.s_addr);
    return true;
}

std::wstring SPageAndroid::RedirectPage()
{
    std::wstring base = GetProductService().GetAppServerBase();
    // Either base gets the same path appended below.
    if (base.empty())
        base = kDefaultServer;
    return base + L"/screenRedirect";
}
