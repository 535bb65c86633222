#include "mirror/media/SdlAudioSystem.h"

#include <SDL.h>

namespace SdlAudioSystem
{
namespace
{
std::mutex g_lock;     // the audio subsystem and devices
std::mutex g_listLock; // the fallback list
int g_users = 0;
std::vector<std::string> g_fallback = {"pulseaudio", "pipewire", "alsa"};
} // namespace

std::unique_lock<std::mutex> Lock()
{
    return std::unique_lock<std::mutex>(g_lock);
}

bool Acquire()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    ++g_users;
    return true;
}

void Release()
{
    if (g_users <= 0)
        return;
    --g_users;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int Users()
{
    return g_users;
}

bool SwitchDriver(const std::string& driver, int& refs)
{
    if (g_users > refs)
        return false;
    while (refs > 0)
    {
        Release();
        --refs;
    }
    // A part of the program outside the sound outputs still holds SDL audio.
    if (SDL_WasInit(SDL_INIT_AUDIO))
        return false;
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    const bool ok = Acquire();
    SDL_ResetHint(SDL_HINT_AUDIODRIVER); // the driver is chosen; later starts try the default again
    if (ok)
        ++refs;
    return ok;
}

std::vector<std::string> FallbackDrivers()
{
    std::lock_guard<std::mutex> lock(g_listLock);
    return g_fallback;
}

void SetFallbackDrivers(std::vector<std::string> drivers)
{
    std::lock_guard<std::mutex> lock(g_listLock);
    g_fallback = std::move(drivers);
}
} // namespace SdlAudioSystem
