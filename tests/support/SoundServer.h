#pragma once
// A private sound server for tests whose program opens several sound outputs at once. Its one
// sink plays nothing but takes sound at a sound card's pace, so the program's audio threads wait
// as they do on real hardware (ALSA's null device never blocks: they spin and starve the rest).
// Points PULSE_SERVER and SDL_AUDIODRIVER at it for the test and its children; ends with the object.
#include "tests/support/ScratchDir.h"

#include <string>
#include <sys/types.h>

class SoundServer
{
public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // False when the server did not start; Log() then says why.
    bool Ok() const { return m_ready; }
    std::string Log() const;

private:
    pid_t m_pid = -1;
    bool m_ready = false;
    ScratchDir m_dir;
};
