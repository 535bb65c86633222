#pragma once
// The system clipboard's text, for the controls and windows of the kit. It belongs to the window
// system: it works while the kit's windows do, on the UI thread.
#include "platform/soui/base/SString.h"

namespace SOUI
{
class SClipboard
{
public:
    // Puts the text on the clipboard in place of what was there; false when the window system
    // refused it (none running).
    static bool SetText(const SStringW& text);
    // The clipboard's text; empty when it holds none.
    static SStringW GetText();
};
} // namespace SOUI
