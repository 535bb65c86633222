#pragma once
// The wait of every kit loop. platform/win's queue is the loop's first source; SDL's event queue
// is the second. A post or send to the UI thread wakes the loop once, never more than once at a
// time: on X it rings an eventfd the loop waits on beside the X connection, elsewhere it pushes one
// wake event into SDL, so a flood of posts cannot fill SDL's queue and drop input.
#include "platform/win/WinUser.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

    // The X connection SDL's windows use (an Xlib Display), or null: with one the loop waits on
    // it and on its own eventfd instead of in SDL, so a wake from another thread does not pass
    // through the X server (a round through another process, late whenever that one is busy).
    void UseXConnection(void* display);

    // How many wakes were made, by either way (tests check the coalescing).
    unsigned WakesPushed() const { return m_pushed.load(); }
    // How many of them rang the eventfd.
    unsigned WakesRung() const { return m_rung.load(); }

private:
    SdlEventPump();
    void Handle(const SDL_Event& e);
    void Wake();
    static int SDLCALL Watch(void* self, SDL_Event* e);
    void Ring();

    Uint32 m_wakeType = 0;
    int m_wakeFd = -1;
    void* m_display = nullptr;              // UI thread only
    std::atomic<bool> m_ownWait{false};     // the loop waits on m_wakeFd
    std::atomic<bool> m_wakePending{false};
    std::atomic<unsigned> m_pushed{0};
    std::atomic<unsigned> m_rung{0};
    // SDL tells its watchers of a pushed event before it queues it: an event another thread
    // announced may not be in the queue yet when the loop wakes, so the wait looks again until
    // it has come, or gives up on it (SDL drops an event its full queue has no room for).
    std::mutex m_announcedLock;
    std::vector<SDL_Event> m_announced;
    std::atomic<bool> m_anyAnnounced{false};
    int m_recheckMs = 0;                    // UI thread only
    std::thread::id m_uiThread;
    bool m_watching = false;                // UI thread only
    std::function<void(const SDL_Event&)> m_handler;
};
} // namespace SOUI
