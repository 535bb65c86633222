#pragma once
// The web engine for the whole process: made at start-up, it only names the library; the engine
// starts when the first web view needs it (Start), so a start that shows no page never loads it.
// Starting loads "node.dll" (libnode.so beside the program), binds every entry point by name (one
// "wke api not found" box per missing one, the program goes on) and keeps the screen's DPI percent
// the web views scale with. The destructor stops a started engine.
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

    // Starts the engine of the living CWkeEngine once (later calls answer at once) and returns
    // Api(). UI thread.
    static const WkeApi* Start();
    // The bound entry points of the running engine; null when no engine runs (not started yet, no
    // library, or no wkeInitializeEx in it). UI thread.
    static const WkeApi* Api();
    // LOGPIXELSX of the screen × 100 / 96, set when the engine starts (100 before).
    static int ScreenDpiPercent();

private:
    void Load();

    std::wstring m_library;
    bool m_tried = false;
    HMODULE m_module = nullptr;
    WkeApi m_api;
    bool m_started = false;
};
