/*
 * Loads the engine library once, on first demand, and publishes its bound entry points through
 * g_api, which stays null until Load has gone right through. The constructor only records the
 * object in g_engine; Start finds it there and runs Load, and the destructor withdraws both
 * pointers. The globals have no lock, so the calls belong on one thread.
 */
#include "ui/wke/CWkeEngine.h"

#include "platform/soui/core/SDpi.h"
#include "platform/win/MessageBox.h"

namespace
{
const WkeApi* g_api = nullptr;
CWkeEngine* g_engine = nullptr; // the one made at start-up, started or not
int g_dpiPercent = 100;
} // namespace

CWkeEngine::CWkeEngine(const wchar_t* library) : m_library(library ? library : L"node.dll")
{
    g_engine = this;
}

const WkeApi* CWkeEngine::Start()
{
    if (g_engine && !g_engine->m_tried)
        g_engine->Load();
    return g_api;
}

void CWkeEngine::Load()
{
    // Set before the attempt, so later Start calls do not repeat a failed load.
    m_tried = true;
    m_module = LoadLibraryW(m_library.c_str());
    if (!m_module)
        return;
    m_api.wkeInitializeEx = reinterpret_cast<wkeInitializeExFn>(GetProcAddress(m_module, "wkeInitializeEx"));
    if (!m_api.wkeInitializeEx)
        return;
    m_api.wkeInitializeEx(nullptr);
// An entry bound already, as wkeInitializeEx is, is skipped; a missing one stays null, so callers
// test each pointer before use.
#define WKE_BIND_ENTRY(name, ret, args)                                                                                \
    if (!m_api.name)                                                                                                   \
    {                                                                                                                  \
        m_api.name = reinterpret_cast<name##Fn>(GetProcAddress(m_module, #name));                                      \
        if (!m_api.name)                                                                                               \
            MessageBoxA(nullptr, "wke api not found", #name, MB_OK);                                                   \
    }
    WKE_FOR_EACH_ENTRY(WKE_BIND_ENTRY)
#undef WKE_BIND_ENTRY
    if (m_api.wkeEnableHighDPISupport)
        m_api.wkeEnableHighDPISupport();
    // 120 DPI gives 120 * 100 / 96 = 125.
    g_dpiPercent = static_cast<int>(SOUI::GetSystemDpi()) * 100 / 96;
    g_api = &m_api;
    m_started = true;
}

CWkeEngine::~CWkeEngine()
{
    if (g_engine == this)
        g_engine = nullptr;
    if (!m_started)
        return;
    // Withdrawn before the shutdown call, so Api() answers null from then on.
    if (g_api == &m_api)
        g_api = nullptr;
    if (m_api.wkeShutdown)
        m_api.wkeShutdown();
    // The library stays loaded: GTK and WebKit cannot be unloaded from a running process.
}

const WkeApi* CWkeEngine::Api()
{
    return g_api;
}

int CWkeEngine::ScreenDpiPercent()
{
    return g_dpiPercent;
}
