#pragma once
// How the media code reaches the program's main window: a posted message, never a call into
// the window layer. The window layer may replace the poster; tests install their own.
#include "platform/win/WinTypes.h"

#include <functional>

// The sound output could not be opened (wParam 0, lParam 0).
constexpr UINT UM_AUDIO_INIT_FAILED = WM_USER + 20;
static_assert(UM_AUDIO_INIT_FAILED == 1044);

namespace MainWndPoster
{
using Poster = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;
// Replaces the poster; an empty one restores the default. Returns the previous poster.
Poster Set(Poster poster);
void Post(UINT message, WPARAM wParam, LPARAM lParam);
} // namespace MainWndPoster
