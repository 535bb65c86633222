#pragma once
// Text being composed in an input method. The window system keeps the newest composition text
// of the UI thread here and posts WM_IME_COMPOSITION (lParam GCS_COMPSTR) to the focus window,
// whose focused control reads it; the finished text arrives as characters (WM_CHAR).
#include "platform/soui/base/SString.h"
#include "platform/win/WinTypes.h"

namespace SOUI
{
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr LPARAM GCS_COMPSTR = 0x0008;
constexpr LPARAM GCS_RESULTSTR = 0x0800;

void SetImeCompositionText(const SStringW& text);
SStringW GetImeCompositionText();
} // namespace SOUI
