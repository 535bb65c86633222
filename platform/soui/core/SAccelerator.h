#pragma once
// A key combination as the layouts write it ("esc", "enter", "n", "ctrl+s", "alt+f4"): the virtual
// key in the low word, the modifiers in the high word.
#include "platform/soui/base/SBase.h"

namespace SOUI
{
class SAccelerator
{
public:
    enum Modifier : WORD
    {
        kShift = 1,
        kCtrl = 2,
        kAlt = 4
    };
    // 0 for an empty or unknown text.
    static DWORD TranslateAccelKey(const SStringW& text);
    static DWORD Make(WORD vk, WORD modifiers) { return static_cast<DWORD>(vk) | (static_cast<DWORD>(modifiers) << 16); }
    // The modifiers held now (GetKeyState).
    static WORD HeldModifiers();
};
} // namespace SOUI
