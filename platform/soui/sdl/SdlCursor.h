#pragma once
// The mouse pointer's shape by the kit's cursor names ("hand", "ibeam", "sizewe", "sizens",
// "sizenwse", "sizenesw"; anything else is the arrow), as the system draws them.
#include "platform/soui/base/SString.h"

namespace SOUI
{
namespace SdlCursor
{
// Shows that shape (UI thread); nothing without a mouse.
void Show(const SStringW& name);
// Frees the shapes made; the window system calls it before SDL video stops.
void Forget();
// The shape shown last ("arrow" before any).
SStringW Current();
} // namespace SdlCursor
} // namespace SOUI
