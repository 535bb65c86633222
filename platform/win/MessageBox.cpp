#include "platform/win/MessageBox.h"

#include "platform/win/DebugOutput.h"

#include <cwchar>
#include <mutex>

namespace
{
std::mutex g_mutex;
MessageBoxService::Handler g_handler;

std::wstring FromNarrow(const char* s)
{
    std::wstring out;
    if (!s)
        return out;
    std::mbstate_t st{};
    const char* p = s;
    wchar_t wc;
    size_t n;
    while (*p && (n = std::mbrtowc(&wc, p, 4, &st)) != 0)
    {
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
        {
            out += static_cast<wchar_t>(0xFFFD);
            st = {};
            ++p;
            continue;
        }
        out += wc;
        p += n;
    }
    return out;
}
} // namespace

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)
{
    MessageBoxService::Call call{owner, text ? text : L"", caption ? caption : L"", type};
    MessageBoxService::Handler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_handler;
    }
    if (handler)
        return handler(call);
    OutputDebugStringW((L"[message box] " + call.caption + L": " + call.text + L"\n").c_str());
    return (type & 0x0F) == MB_YESNO ? IDYES : IDOK;
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    return MessageBoxW(owner, FromNarrow(text).c_str(), FromNarrow(caption).c_str(), type);
}

namespace MessageBoxService
{
Handler SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Handler old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}
} // namespace MessageBoxService
