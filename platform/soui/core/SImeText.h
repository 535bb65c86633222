#pragma once
// Text being composed in an input method. The window system keeps the newest composition text
// of the UI thread here and posts WM_IME_COMPOSITION (lParam GCS_COMPSTR) to the focus window,
// whose focused control reads it; WM_IME_STARTCOMPOSITION comes before the first text of a
// composition and WM_IME_ENDCOMPOSITION after its end. The finished text arrives as characters
// (WM_CHAR).
#include "platform/soui/base/SString.h"
#include "platform/win/WinGdi.h"
#include "platform/win/WinTypes.h"

namespace SOUI
{
constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr LPARAM GCS_COMPSTR = 0x0008;
constexpr LPARAM GCS_RESULTSTR = 0x0800;

void SetImeCompositionText(const SStringW& text);
SStringW GetImeCompositionText();

// The text being edited in a host window (window pixels): the input method shows its candidates
// below it, clear of it. Kept per window; handed to the window system when it runs.
void SetImeCaretArea(HWND host, const RECT& area);
// The area last set for the window; false when none was.
bool GetImeCaretArea(HWND host, RECT& area);
} // namespace SOUI
