#pragma once
// A listener whose accept failed for want of descriptors (or of the kernel's memory for one)
// keeps the connection in its backlog and stays readable: watched again at once, it would end
// every wait at once. This says how long to leave it alone (100 ms, doubling up to 1 s while
// the want lasts) and tells the debug output when the want begins and when it ends, not per try.
#include "platform/win/DebugOutput.h"

#include <chrono>
#include <string>
#include <utility>

class AcceptRest
{
public:
    using Clock = std::chrono::steady_clock;

    // Where the two lines go: a library of the program's own, which must not link the debug
    // output's copy, says them its own way.
    using Say = void (*)(const char* line);

    // `who` names the listener in the debug output.
    explicit AcceptRest(std::string who, Say say = OutputDebugStringA) : m_who(std::move(who)), m_say(say) {}

    // Whether an accept's errno means the connection waits for a descriptor.
    static bool IsShortage(int error);
    // After a failed accept: true when `error` is a shortage; the listener then rests.
    bool Failed(int error);
    // After an accept that succeeded: the episode is over.
    void Accepted();
    // The owner closed one of its own descriptors: the listener may be watched again at once.
    void Freed() { m_until = {}; }
    // Milliseconds the listener is still to be left alone; 0 when it may be watched.
    int LeftMs() const;

private:
    std::string m_who;
    Say m_say;
    Clock::time_point m_until;
    std::chrono::milliseconds m_rest{0};
};
