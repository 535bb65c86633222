#pragma once
// SDL's video calls belong to one thread, the UI thread. The first thread that claims it keeps it;
// every video call of the kit checks first, so a call from a worker stops the program at once
// instead of corrupting the window system's state.
#include <thread>

namespace SOUI
{
class SdlUiThread
{
public:
    // Makes the calling thread the UI thread unless one is set already.
    static void Claim();
    // For tests: forget the UI thread (the next Claim sets it again).
    static void Release();
    static bool IsUiThread();
    // Aborts with the call's name when the calling thread is not the UI thread.
    static void Assert(const char* call);
};
} // namespace SOUI
