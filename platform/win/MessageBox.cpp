/*
 * Routes both message box calls to one handler shared by the process and guarded by a mutex.
 * Without a handler the text is logged and a fixed button is returned.
 */
#include "platform/win/MessageBox.h"

#include "platform/win/DebugOutput.h"
#include "platform/win/PlatformText.h"

#include <mutex>

namespace
{
std::mutex g_boxMutex;
MessageBoxService::Handler g_handler;

} // namespace

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)
{
    MessageBoxService::Call call{owner, text ? text : L"", caption ? caption : L"", type};
    MessageBoxService::Handler handler;
    {
        // The handler is copied and runs unlocked, so it may open another box or call SetHandler.
        // A call already under way can outlast its replacement.
        std::lock_guard<std::mutex> lock(g_boxMutex);
        handler = g_handler;
    }
    if (handler)
        return handler(call);
    OutputDebugStringW((L"[message box] " + call.caption + L": " + call.text + L"\n").c_str());
    // The low four bits select the buttons: 0x14 (MB_YESNO with MB_ICONERROR) masks to 4 and
    // answers IDYES.
    return (type & 0x0F) == MB_YESNO ? IDYES : IDOK;
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    return MessageBoxW(owner, PlatformText::FromUtf8(text ? text : "").c_str(),
                       PlatformText::FromUtf8(caption ? caption : "").c_str(), type);
}

namespace MessageBoxService
{
Handler SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(g_boxMutex);
    Handler old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}
} // namespace MessageBoxService
