#pragma once
// Headless kit windows for tests (SDL's dummy driver unless SDL_VIDEODRIVER says otherwise):
// hosts built from XML, input injected as SDL events through the window system's input path,
// a pump with a bound, lookup by name, PNG save and the hand-run message clock.
#include "platform/soui/core/SHostWnd.h"

#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class KitFixture
{
public:
    // Starts the window system on the calling thread (false in Started() when it cannot);
    // manualClock stops the message clock until Advance moves it.
    explicit KitFixture(bool manualClock = true);
    ~KitFixture();
    KitFixture(const KitFixture&) = delete;
    KitFixture& operator=(const KitFixture&) = delete;
    bool Started() const { return m_started; }

    // A shown host from layout markup at (x, y) of its own size; null when it does not load.
    SOUI::SHostWnd* Build(const std::wstring& xml, int x = 0, int y = 0, DWORD exStyle = 0, HWND owner = nullptr);
    // The named control in any host built here (the newest first).
    SOUI::SWindow* Find(const std::wstring& name);

    // Input at host client coordinates, then a pump.
    void Move(SOUI::SHostWnd* host, int x, int y);
    void Click(SOUI::SHostWnd* host, int x, int y);
    void Key(SOUI::SHostWnd* host, SDL_Keycode key, bool down);
    void Text(SOUI::SHostWnd* host, const std::string& utf8);
    // An input method's text being composed ("" ends the composition without text).
    void Compose(SOUI::SHostWnd* host, const std::string& utf8);

    // Handles what is queued, at most `rounds` turns, until done() holds (or the queue is empty
    // when done is null); false when the bound was hit first.
    bool Pump(const std::function<bool()>& done = nullptr, int rounds = 1000);
    // Moves the manual clock and pumps, so due timers fire.
    void Advance(unsigned ms);

    // The host as shown, as a PNG file.
    bool SavePng(SOUI::SHostWnd* host, const std::string& path);

private:
    void Inject(const SDL_Event& e);
    Uint32 WindowId(SOUI::SHostWnd* host) const;

    bool m_started = false;
    bool m_manual = false;
    std::vector<std::unique_ptr<SOUI::SHostWnd>> m_hosts;
};
