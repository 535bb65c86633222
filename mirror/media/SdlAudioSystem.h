#pragma once
// SDL's audio subsystem is shared by every sound output of the process. Each user takes and
// gives back its own references here, so one window closing its sound never shuts the audio
// down under another, and the driver is only switched when nobody else is using it.
#include <mutex>
#include <string>
#include <vector>

namespace SdlAudioSystem
{
// Held around every audio init, device open, device close and quit.
std::unique_lock<std::mutex> Lock();

// SDL_InitSubSystem(SDL_INIT_AUDIO); on success the caller holds one more reference.
bool Acquire();
// Gives back one reference taken by Acquire.
void Release();
// References held by all users.
int Users();

// Restarts the audio subsystem on another driver; `refs` are the caller's references and
// are updated. Fails when someone else holds the subsystem or the driver does not start.
bool SwitchDriver(const std::string& driver, int& refs);

// Drivers tried in turn when the default one cannot open a device.
std::vector<std::string> FallbackDrivers();
void SetFallbackDrivers(std::vector<std::string> drivers);
} // namespace SdlAudioSystem
