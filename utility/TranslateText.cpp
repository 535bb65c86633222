#include "utility/TranslateText.h"

#include <mutex>

namespace
{
std::mutex g_lock;
TranslateHook g_hook;
} // namespace

TranslateHook SetTranslateHook(TranslateHook hook)
{
    std::lock_guard lock(g_lock);
    auto previous = std::move(g_hook);
    g_hook = std::move(hook);
    return previous;
}

std::wstring TranslateText(const std::wstring& context, const std::wstring& text)
{
    TranslateHook hook;
    {
        std::lock_guard lock(g_lock);
        hook = g_hook;
    }
    // Called outside the lock: a translator may take its own locks.
    return hook ? hook(context, text) : text;
}
