#pragma once
// While one lives, ALSA's error printer writes to the program's debug output instead of standard
// error: probing the sound drivers on a machine without a sound card makes ALSA print some lines
// for every device open that fails, and the user gets the program's own notice instead. ALSA is
// reached through the loader (SDL loads it the same way), so nothing is linked against it, and
// where it is missing there is nothing to quiet. Held under SdlAudioSystem::Lock.
class AlsaErrorQuiet
{
public:
    AlsaErrorQuiet();
    ~AlsaErrorQuiet();
    AlsaErrorQuiet(const AlsaErrorQuiet&) = delete;
    AlsaErrorQuiet& operator=(const AlsaErrorQuiet&) = delete;

private:
    bool m_set = false;
};
