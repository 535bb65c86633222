/*
 * Runs hosts on SDL's window system and feeds them made-up SDL events. Each input helper fills in
 * one event, addressed by the host's SDL window id, and passes it to Inject, which gives it to the
 * window system and pumps, so its effects can be checked on return. The hosts belong to the
 * fixture, and pointers from Build and Find are good only while it lives.
 */
#include "tests/support/KitFixture.h"

#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/MessageClock.h"

#include <cstdlib>
#include <cstring>

using namespace SOUI;

KitFixture::KitFixture(bool manualClock) : m_manual(manualClock)
{
    // The final 0 keeps a driver already set in the environment. This has to precede Start,
    // because SDL reads the variable when its video part starts.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    m_started = SdlWindowSystem::Instance().Start();
    if (m_manual)
        MessageClock::UseManual();
}

KitFixture::~KitFixture()
{
    // Every window goes before the first host object is freed, and all of them before the window
    // system stops.
    for (auto& h : m_hosts)
        h->DestroyWindow();
    m_hosts.clear();
    SdlWindowSystem::Instance().Stop();
    if (m_manual)
        MessageClock::UseSteady();
}

SHostWnd* KitFixture::Build(const std::wstring& xml, int x, int y, DWORD exStyle, HWND owner)
{
    SXmlDoc doc;
    if (!doc.LoadString(xml))
        return nullptr;
    auto host = std::make_unique<SHostWnd>();
    if (!host->InitFromXml(doc.Root()) || !host->CreateEx(owner, WS_POPUP, exStyle, x, y, 0, 0))
        return nullptr;
    ShowWindow(host->m_hWnd, SW_SHOWNORMAL);
    // Stored before the pump, so the host is already owned and within Find's reach while its first
    // messages run. Growth of the vector moves only the owning pointers, so hosts built earlier
    // keep their addresses.
    m_hosts.push_back(std::move(host));
    Pump();
    return m_hosts.back().get();
}

SWindow* KitFixture::Find(const std::wstring& name)
{
    for (auto it = m_hosts.rbegin(); it != m_hosts.rend(); ++it)
        if (SWindow* w = (*it)->FindChildByName(name))
            return w;
    return nullptr;
}

Uint32 KitFixture::WindowId(SHostWnd* host) const
{
    SDL_Window* w = SdlWindowSystem::Instance().SdlWindowOf(host->m_hWnd);
    return w ? SDL_GetWindowID(w) : 0;
}

void KitFixture::Inject(const SDL_Event& e)
{
    SdlWindowSystem::Instance().HandleEvent(e);
    Pump();
}

void KitFixture::Move(SHostWnd* host, int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = WindowId(host);
    e.motion.x = x;
    e.motion.y = y;
    Inject(e);
}

void KitFixture::Click(SHostWnd* host, int x, int y)
{
    Move(host, x, y);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = WindowId(host);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    Inject(e);
    // The release reuses the press's event, so window, button and position stay the same.
    e.type = SDL_MOUSEBUTTONUP;
    Inject(e);
}

void KitFixture::Key(SHostWnd* host, SDL_Keycode key, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowId(host);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    Inject(e);
}

void KitFixture::Text(SHostWnd* host, const std::string& utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = WindowId(host);
    // The event starts zeroed and the last byte is never written, so text that is too long is cut
    // but still terminated.
    std::strncpy(e.text.text, utf8.c_str(), sizeof e.text.text - 1);
    Inject(e);
}

void KitFixture::Compose(SHostWnd* host, const std::string& utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = WindowId(host);
    std::strncpy(e.edit.text, utf8.c_str(), sizeof e.edit.text - 1);
    e.edit.start = static_cast<Sint32>(utf8.size());
    Inject(e);
}

bool KitFixture::Pump(const std::function<bool()>& done, int rounds)
{
    for (int i = 0; i < rounds; ++i)
    {
        if (done && done())
            return true;
        MSG msg;
        // Looked at before pumping: without a condition, the turn that finds nothing queued pumps
        // once more and ends the loop.
        const bool queued = PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) != FALSE;
        int code = 0;
        SMessageLoop::PumpPending(&code);
        if (!done && !queued)
            return true;
    }
    // A condition met by the last turn's messages still counts.
    return done ? done() : false;
}

void KitFixture::Advance(unsigned ms)
{
    MessageClock::Advance(ms);
    Pump();
}

bool KitFixture::SavePng(SHostWnd* host, const std::string& path)
{
    Pump();
    return host->SaveAsPng(S_CA2W(path)) == S_OK;
}
