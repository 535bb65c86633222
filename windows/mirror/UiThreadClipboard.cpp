/*
 * Reads and sets the PC clipboard through SDL on the UI thread only; a write from another thread
 * is queued as a task, a read from there fails.
 */
#include "windows/mirror/UiThreadClipboard.h"

#include "platform/win/WinUser.h"
#include "utility/MainThreadDispatcher.h"

#include <SDL.h>

bool UiThreadClipboard::OnUiThread()
{
    return GetCurrentThreadId() == CMainThreadDispatcher::GetInstance().GetUiThreadId();
}

bool UiThreadClipboard::ReadOnUiThread(std::string& text)
{
    if (!SDL_HasClipboardText())
        return false;
    char* raw = SDL_GetClipboardText();
    if (!raw)
        return false;
    // Copied first, because SDL owns the buffer's allocation and it must go back through SDL_free.
    text = raw;
    SDL_free(raw);
    return true;
}

void UiThreadClipboard::WriteOnUiThread(const std::string& text)
{
    std::string current;
    if (ReadOnUiThread(current) && current == text)
        return;
    SDL_SetClipboardText(text.c_str());
}

bool UiThreadClipboard::GetClipboardText(std::string& text)
{
    return OnUiThread() && ReadOnUiThread(text);
}

void UiThreadClipboard::SetClipboardText(const std::string& text)
{
    if (OnUiThread())
    {
        WriteOnUiThread(text);
        return;
    }
    // The task holds its own copy of the text, as the caller's string may be gone when it runs.
    m_tasks.PostTask(
        [text](int, int, int)
        {
            WriteOnUiThread(text);
            return 0;
        },
        0, 0, 0, false);
}
