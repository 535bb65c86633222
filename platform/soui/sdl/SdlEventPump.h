#pragma once
// The wait of every kit loop. platform/win's queue is the loop's first source; SDL's event queue
// is the second. A post or send to the UI thread pushes one wake event into SDL, and never more
// than one at a time, so a flood of posts cannot fill SDL's queue and drop input.
#include "platform/win/WinUser.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <functional>

namespace SOUI
{
class SdlEventPump
{
public:
    // The pump of the calling thread (the UI thread); attaches the wake on first use.
    static SdlEventPump& ForThisThread();
    ~SdlEventPump();

    // Where SDL events other than the wake go (the window system turns them into messages).
    void SetEventHandler(std::function<void(const SDL_Event&)> handler);

    // Handles the SDL events waiting now; returns how many were not wake events.
    int Poll();
    // Waits for an SDL event (a wake included) for at most timeoutMs (-1: no limit) and handles it.
    void Wait(long timeoutMs);

    // How many wake events were pushed (tests check the coalescing).
    unsigned WakesPushed() const { return m_pushed.load(); }

private:
    SdlEventPump();
    void Handle(const SDL_Event& e);
    void Wake();

    Uint32 m_wakeType = 0;
    std::atomic<bool> m_wakePending{false};
    std::atomic<unsigned> m_pushed{0};
    std::function<void(const SDL_Event&)> m_handler;
};
} // namespace SOUI
