/*
 * Keeps one process-wide poster behind a mutex and sends messages through it; with none set, a
 * message is only noted in the debug output.
 */
#include "mirror/media/MainWndPoster.h"

#include "platform/win/DebugOutput.h"

#include <mutex>
#include <string>

namespace MainWndPoster
{
namespace
{
std::mutex g_lock;
Poster g_poster;
} // namespace

Poster Set(Poster poster)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Poster old = std::move(g_poster);
    g_poster = std::move(poster);
    return old;
}

void Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The copy is called with the lock released, so a poster may itself call Set or Post without
    // deadlocking.
    Poster poster;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        poster = g_poster;
    }
    if (poster)
    {
        poster(message, wParam, lParam);
        return;
    }
    OutputDebugStringW(
        (L"main window message " + std::to_wstring(message) + L" without a main window\n").c_str());
}
} // namespace MainWndPoster
