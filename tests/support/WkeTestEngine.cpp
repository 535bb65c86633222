#include "tests/support/WkeTestEngine.h"

#include "platform/soui/sdl/SdlEventPump.h"
#include "ui/startup/ProgramClasses.h"

namespace
{
std::unique_ptr<WkeTestEngine>& Instance()
{
    static std::unique_ptr<WkeTestEngine> engine;
    return engine;
}
} // namespace

WkeTestEngine& WkeTestEngine::Get()
{
    if (!Instance())
        Instance().reset(new WkeTestEngine());
    return *Instance();
}

void WkeTestEngine::Release()
{
    Instance().reset();
}

// GTK's thread keeps its display to the end of the process: the server goes with it.
WkeTestEngine::WkeTestEngine() : m_x(1024, 768, true)
{
    // WebKit's process would look for an accessibility bus that a test machine lacks.
    m_home.SetEnv("NO_AT_BRIDGE", "1");
    // The message clock stands still: a load's timeout runs only when a test moves it.
    m_kit = std::make_unique<KitFixture>(true);
    RegisterProgramClassesBeforeWebEngine();
    m_engine = std::make_unique<CWkeEngine>();
    RegisterProgramClassesAfterWebEngine();
}

WkeTestEngine::~WkeTestEngine()
{
    m_engine.reset();
    m_kit.reset();
}

bool WkeTestEngine::Ok() const
{
    return m_x.Ok() && m_kit && m_kit->Started() && CWkeEngine::Start() != nullptr;
}

void WkeTestEngine::Restart()
{
    m_engine.reset();
    m_engine = std::make_unique<CWkeEngine>();
}

bool WkeTestEngine::WaitFor(const std::function<bool()>& done, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_kit->Pump();
        if (done())
            return true;
        SOUI::SdlEventPump::ForThisThread().Wait(50);
    }
    return true;
}

// LeakSanitizer's tracer crashes reading the thread-local blocks of the engine's threads, so a
// program with the engine is checked without them; what only they held (per-thread state of SDL,
// the loader and the TLS libraries) then looks lost. (One definition per program: a test cannot
// also link tests/support/VideoGenerator, which has its own.)
extern "C" const char* __lsan_default_options()
{
    return "use_tls=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libSDL2-2.0.so\nleak:ld-linux-x86-64.so.2\nleak:libcrypto.so\nleak:libssl.so\nleak:libsrt-gnutls.so\n"
           "leak:libgnutls.so\nleak:libp11-kit.so\n";
}

// See scripts/ubsan-wke.supp.
extern "C" const char* __ubsan_default_options()
{
    return "suppressions=" VNSM_SOURCE_DIR "/scripts/ubsan-wke.supp";
}
