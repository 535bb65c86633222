#include "platform/soui/sdl/SdlEventPump.h"

#include "platform/win/DebugOutput.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace SOUI
{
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
    MessageCore::SetWakeHandler([this] { Wake(); });
}

SdlEventPump::~SdlEventPump()
{
    MessageCore::SetWakeHandler(nullptr);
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
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs < 0 ? -1 : static_cast<int>(timeoutMs)) > 0 && (fds[1].revents & POLLIN))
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
