/*
 * Holds one process-wide window handle in an atomic, so threads can share it.
 */
#include "utility/MainWindowRef.h"

#include <atomic>

namespace
{
std::atomic<HWND> g_main{nullptr};
}

namespace MainWindowRef
{
HWND Get()
{
    return g_main.load();
}
void Set(HWND hwnd)
{
    g_main.store(hwnd);
}
} // namespace MainWindowRef
