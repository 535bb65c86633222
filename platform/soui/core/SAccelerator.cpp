/*
 * Packs key texts into one number and reads the held modifiers in the same bits, so that the two
 * can be compared. TranslateAccelKey takes each part before a plus sign as a modifier and leaves
 * the last part to NamedKey.
 */
#include "platform/soui/core/SAccelerator.h"

#include "platform/win/VirtualKeys.h"
#include "platform/win/WinUser.h"

#include <map>

namespace SOUI
{
namespace
{
WORD NamedKey(const SStringW& name)
{
    static const std::map<SStringW, WORD> keys = {
        {L"esc", VK_ESCAPE},   {L"escape", VK_ESCAPE}, {L"enter", VK_RETURN}, {L"return", VK_RETURN},
        {L"space", VK_SPACE},  {L"tab", VK_TAB},       {L"back", VK_BACK},    {L"backspace", VK_BACK},
        {L"del", VK_DELETE},   {L"delete", VK_DELETE},
    };
    if (const auto it = keys.find(name); it != keys.end())
        return it->second;
    if (name.size() == 1)
    {
        const wchar_t c = name[0];
        // The virtual key of a letter is the code of its capital, so "s" gives 0x53.
        if (c >= L'a' && c <= L'z')
            return static_cast<WORD>(c - L'a' + L'A');
        if (c >= L'0' && c <= L'9')
            return static_cast<WORD>(c);
    }
    // "f4" gives VK_F1 + 3; a lone "f" was already taken as a letter.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == L'f')
    {
        int n = 0;
        if (TryParseInt(name.substr(1), n) && n >= 1 && n <= 12)
            return static_cast<WORD>(VK_F1 + n - 1);
    }
    return 0;
}
} // namespace

DWORD SAccelerator::TranslateAccelKey(const SStringW& text)
{
    const SStringW lower = StrLower(text);
    WORD mods = 0;
    size_t start = 0;
    for (;;)
    {
        const size_t plus = lower.find(L'+', start);
        if (plus == SStringW::npos)
            break;
        const SStringW part = lower.substr(start, plus - start);
        if (part == L"ctrl")
            mods |= kCtrl;
        else if (part == L"shift")
            mods |= kShift;
        else if (part == L"alt")
            mods |= kAlt;
        else
            return 0;
        start = plus + 1;
    }
    // "ctrl+s" ends as 0x00020053. "ctrl+" leaves an empty name here, which gives 0.
    const WORD vk = NamedKey(lower.substr(start));
    return vk ? Make(vk, mods) : 0;
}

WORD SAccelerator::HeldModifiers()
{
    WORD mods = 0;
    // The high bit tells that the key is down; the low bit is only its toggle state.
    if (GetKeyState(VK_SHIFT) & 0x8000)
        mods |= kShift;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        mods |= kCtrl;
    if (GetKeyState(VK_MENU) & 0x8000)
        mods |= kAlt;
    return mods;
}
} // namespace SOUI
