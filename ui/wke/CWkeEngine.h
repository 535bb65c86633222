#pragma once
// Starts the web engine for the whole process and stops it again: loads "node.dll" (libnode.so
// beside the program), binds every entry point by name (one "wke api not found" box per missing
// one, the program goes on) and keeps the screen's DPI percent the web views scale with.
#include "platform/win/Library.h"
#include "ui/wke/WkeApi.h"

#include <string>

class CWkeEngine
{
public:
    // `library` names the engine library; the default is "node.dll".
    explicit CWkeEngine(const wchar_t* library = L"node.dll");
    ~CWkeEngine();
    CWkeEngine(const CWkeEngine&) = delete;
    CWkeEngine& operator=(const CWkeEngine&) = delete;

    // The bound entry points of the running engine; null when no engine runs (no library, or no
    // wkeInitializeEx in it). UI thread.
    static const WkeApi* Api();
    // LOGPIXELSX of the screen × 100 / 96, set when the engine starts (100 before).
    static int ScreenDpiPercent();

private:
    HMODULE m_module = nullptr;
    WkeApi m_api;
    bool m_started = false;
};
