#include "platform/soui/sdl/SdlEventPump.h"

#include "platform/win/DebugOutput.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace SOUI
{
namespace
{
// The longest pause before the wait looks for an announced event again; past it, the event is
// taken as dropped.
constexpr int kLastRecheckMs = 256;
} // namespace

SdlEventPump& SdlEventPump::ForThisThread()
{
    thread_local SdlEventPump pump;
    return pump;
}

SdlEventPump::SdlEventPump()
{
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        OutputDebugStringA((std::string("Err:SDL events: ") + SDL_GetError() + "\n").c_str());
    m_wakeType = SDL_RegisterEvents(1);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_uiThread = std::this_thread::get_id();
    MessageCore::SetWakeHandler([this] { Wake(); });
}

SdlEventPump::~SdlEventPump()
{
    MessageCore::SetWakeHandler(nullptr);
    // Once this returns no watcher call is under way: SDL calls them under the lock this takes.
    if (m_watching)
        SDL_DelEventWatch(&SdlEventPump::Watch, this);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

void SdlEventPump::UseXConnection(void* display)
{
    if (m_wakeFd < 0 || display == m_display)
        return;
    m_display = display;
    m_ownWait = display != nullptr;
    // A wake made the other way may go unseen by the new wait: the loop looks at its queue
    // before it waits, so the next post only has to wake it again.
    m_wakePending = false;
    // SDL's own wait sees what other threads push into its queue; the X wait has to be told.
    if (m_ownWait && !m_watching)
        SDL_AddEventWatch(&SdlEventPump::Watch, this);
    else if (!m_ownWait && m_watching)
        SDL_DelEventWatch(&SdlEventPump::Watch, this);
    m_watching = m_ownWait;
    std::lock_guard<std::mutex> lock(m_announcedLock);
    m_announced.clear();
    m_anyAnnounced = false;
    m_recheckMs = 0;
}

int SDLCALL SdlEventPump::Watch(void* self, SDL_Event* e)
{
    auto* pump = static_cast<SdlEventPump*>(self);
    // What the UI thread pushes itself is in the queue before the loop looks at it again.
    if (std::this_thread::get_id() == pump->m_uiThread)
        return 0;
    {
        std::lock_guard<std::mutex> lock(pump->m_announcedLock);
        pump->m_announced.push_back(*e);
        pump->m_anyAnnounced = true;
    }
    pump->Ring();
    return 0;
}

void SdlEventPump::Ring()
{
    if (m_wakePending.exchange(true))
        return;
    const std::uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
        m_wakePending = false;
}

void SdlEventPump::SetEventHandler(std::function<void(const SDL_Event&)> handler)
{
    m_handler = std::move(handler);
}

void SdlEventPump::Wake()
{
    // Any thread may get here; one wake in SDL's queue is enough to bring the loop round.
    if (m_wakePending.exchange(true))
        return;
    if (m_ownWait.load())
    {
        const std::uint64_t one = 1;
        if (::write(m_wakeFd, &one, sizeof one) == static_cast<ssize_t>(sizeof one))
        {
            ++m_pushed;
            ++m_rung;
        }
        else
            m_wakePending = false;
        return;
    }
    SDL_Event e{};
    e.type = m_wakeType;
    if (SDL_PushEvent(&e) == 1)
        ++m_pushed;
    else
        m_wakePending = false;
}

void SdlEventPump::Handle(const SDL_Event& e)
{
    if (m_anyAnnounced.load())
    {
        // SDL queues a copy of the very bytes its watchers saw.
        std::lock_guard<std::mutex> lock(m_announcedLock);
        const auto it = std::find_if(m_announced.begin(), m_announced.end(),
                                     [&e](const SDL_Event& a) { return std::memcmp(&a, &e, sizeof e) == 0; });
        if (it != m_announced.end())
            m_announced.erase(it);
        m_anyAnnounced = !m_announced.empty();
    }
    if (e.type == m_wakeType)
    {
        // Cleared before the loop looks at its queue again, so a later post pushes a new wake.
        m_wakePending = false;
        return;
    }
    if (m_handler)
        m_handler(e);
}

int SdlEventPump::Poll()
{
    int handled = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        Handle(e);
        if (e.type != m_wakeType)
            ++handled;
    }
    return handled;
}

void SdlEventPump::Wait(long timeoutMs)
{
    if (m_ownWait.load())
    {
        auto* display = static_cast<Display*>(m_display);
        // Requests still in Xlib's buffer go out first; events Xlib has read already are no
        // longer on the socket, and what other threads pushed into SDL is in no file at all.
        if (XEventsQueued(display, QueuedAfterFlush) > 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
            return;
        int timeout = timeoutMs < 0 ? -1 : static_cast<int>(timeoutMs);
        if (!m_anyAnnounced.load())
            m_recheckMs = 0;
        else if (m_recheckMs >= kLastRecheckMs)
        {
            // Announced long ago and never queued: SDL's queue was full or closed.
            std::lock_guard<std::mutex> lock(m_announcedLock);
            m_announced.clear();
            m_anyAnnounced = false;
            m_recheckMs = 0;
        }
        else
        {
            // On its way: the pushing thread queues it right after its watchers return.
            m_recheckMs = m_recheckMs == 0 ? 1 : m_recheckMs * 2;
            if (timeout < 0 || timeout > m_recheckMs)
                timeout = m_recheckMs;
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN))
        {
            // Read before the flag is cleared, so a later post rings again.
            std::uint64_t count = 0;
            while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR)
            {
            }
            m_wakePending = false;
        }
        return;
    }
    SDL_Event e;
    const int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, static_cast<int>(timeoutMs));
    if (got)
        Handle(e);
}
} // namespace SOUI
