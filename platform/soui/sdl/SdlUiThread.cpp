/*
 * Remembers one thread's id under a mutex, set by the first Claim and compared by Assert before a
 * video call.
 */
#include "platform/soui/sdl/SdlUiThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace SOUI
{
namespace
{
std::mutex g_mutex;
// A default-constructed id matches no running thread, so until a Claim, Assert aborts on every
// thread.
std::thread::id g_ui;
} // namespace

void SdlUiThread::Claim()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_ui == std::thread::id())
        g_ui = std::this_thread::get_id();
}

void SdlUiThread::Release()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ui = std::thread::id();
}

bool SdlUiThread::IsUiThread()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_ui == std::this_thread::get_id();
}

void SdlUiThread::Assert(const char* call)
{
    if (IsUiThread())
        return;
    std::fprintf(stderr, "SDL video call %s off the UI thread\n", call);
    std::abort();
}
} // namespace SOUI
