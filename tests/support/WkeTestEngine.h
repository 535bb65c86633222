#pragma once
// The web engine for the tests of one program, made once and kept: its helper processes take
// seconds to start. It runs on a private Xvfb (the kit's windows show there too), with the
// accessibility bridge off and every user folder (so cookie.dat) in a temporary home. The thread
// that first asks for it is the engine's UI thread.
#include "tests/support/KitFixture.h"
#include "tests/support/TempHome.h"
#include "tests/support/XvfbServer.h"
#include "ui/wke/CWkeEngine.h"

#include <chrono>
#include <functional>
#include <memory>

class WkeTestEngine
{
public:
    static WkeTestEngine& Get();
    // Ends it (the suite's tear-down: before the program's exit takes the message core away).
    static void Release();
    ~WkeTestEngine();

    // The display, the kit and the engine all run.
    bool Ok() const;
    KitFixture& Kit() { return *m_kit; }
    const TempHome& Home() const { return m_home; }
    const XvfbServer& X() const { return m_x; }
    // Stops the engine and starts it again (what it stored on disk stays).
    void Restart();

    // Handles this thread's messages, waiting for each next one, until done() holds; false
    // when the bound passed first.
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60));

private:
    WkeTestEngine();
    XvfbServer m_x;
    TempHome m_home;
    std::unique_ptr<KitFixture> m_kit;
    std::unique_ptr<CWkeEngine> m_engine;
};
