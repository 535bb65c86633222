#include "platform/soui/sdl/SdlEventPump.h"

#include "platform/win/DebugOutput.h"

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
    MessageCore::SetWakeHandler([this] { Wake(); });
}

SdlEventPump::~SdlEventPump()
{
    MessageCore::SetWakeHandler(nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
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
    SDL_Event e;
    const int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, static_cast<int>(timeoutMs));
    if (got)
        Handle(e);
}
} // namespace SOUI
