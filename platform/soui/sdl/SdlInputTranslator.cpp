/*
 * Translates SDL mouse, wheel, keyboard and text events into lists of Windows-style messages.
 * Translate is the entry point: it switches on the event type, updates the held buttons or key
 * states first and then builds messages from the updated state, so the order inside each case
 * matters. Key events go through VirtualKey for the message's wParam and through ScanCode for the
 * key-data bits of lParam. Characters come by two routes: SDL text events, and ControlChar for a
 * few keys such as Return. The held-button mask and the composing flag carry over from one event
 * to the next, so one translator has to see the events in order.
 */
#include "platform/soui/sdl/SdlInputTranslator.h"

#include "platform/soui/core/SImeText.h"
#include "platform/win/VirtualKeys.h"

namespace SOUI
{
namespace
{
// Bit 8 lies just above the 8-bit scan code, so ScanCode can return both in one number; Key splits
// them again into bits 16-23 and bit 24 of the key data.
constexpr UINT kExtended = 0x100;

// Both halves are widened to DWORD before the shift, so a high half with its top bit set, as a
// negative y has, is not shifted as a signed int.
LPARAM Pack(WORD lo, WORD hi)
{
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

// Decodes UTF-8 text into code points; a malformed sequence gives U+FFFD and is skipped.
std::vector<char32_t> CodePoints(const char* text)
{
    std::vector<char32_t> out;
    // Read as unsigned bytes: plain char may be signed, and bytes from 0x80 up would then compare
    // as negative in the tests below.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        const unsigned char c = *p;
        // The lead byte's top bits give the number of continuation bytes; -1 marks a byte that
        // cannot start a sequence. The lead's remaining bits start the code point and each
        // continuation adds six: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        ++p;
        bool ok = extra >= 0;
        for (int i = 0; ok && i < extra; ++i, ++p)
        {
            if ((*p & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (*p & 0x3F);
        }
        if (!ok)
        {
            out.push_back(0xFFFD);
            while (*p && (*p & 0xC0) == 0x80)
                ++p;
            continue;
        }
        out.push_back(cp);
    }
    return out;
}

// A release ignores dbl. Buttons other than left, right and middle give 0, on which Translate
// sends no message, although it still keeps them in m_buttons.
UINT ButtonMessage(Uint8 button, bool down, bool dbl)
{
    switch (button)
    {
    case SDL_BUTTON_LEFT:
        return !down ? WM_LBUTTONUP : dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case SDL_BUTTON_RIGHT:
        return !down ? WM_RBUTTONUP : dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    case SDL_BUTTON_MIDDLE:
        return !down ? WM_MBUTTONUP : dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
    default:
        return 0;
    }
}

// Key-state code of a mouse button, so that GetKeyState answers for buttons too; on 0 Translate
// leaves the key states alone.
int ButtonKey(Uint8 button)
{
    switch (button)
    {
    case SDL_BUTTON_LEFT:
        return 0x01; // VK_LBUTTON
    case SDL_BUTTON_RIGHT:
        return 0x02; // VK_RBUTTON
    case SDL_BUTTON_MIDDLE:
        return 0x04; // VK_MBUTTON
    default:
        return 0;
    }
}

// The character a key produces on its own where Windows makes one and SDL sends no text.
int ControlChar(SDL_Keycode sym)
{
    // Space is not listed because it arrives as SDL text; a key that does both would give its
    // character twice.
    switch (sym)
    {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    default:
        return 0;
    }
}
} // namespace

// Going through int16 keeps the sign within each half, as points left of or above the client area
// are negative: (-5, 10) packs to 0x000AFFFB, and a receiver gets -5 back by reading the low half
// as signed.
LPARAM SdlInputTranslator::PointParam(int x, int y)
{
    return Pack(static_cast<WORD>(static_cast<std::int16_t>(x)), static_cast<WORD>(static_cast<std::int16_t>(y)));
}

// Buttons come from this translator's own mask, Shift and Ctrl from the shared key states, where a
// negative GetKeyState means held. Translate must update the mask before calling this.
WPARAM SdlInputTranslator::MouseFlags() const
{
    WPARAM f = 0;
    if (m_buttons & SDL_BUTTON_LMASK)
        f |= MK_LBUTTON;
    if (m_buttons & SDL_BUTTON_RMASK)
        f |= MK_RBUTTON;
    if (m_buttons & SDL_BUTTON_MMASK)
        f |= MK_MBUTTON;
    if (m_buttons & SDL_BUTTON_X1MASK)
        f |= MK_XBUTTON1;
    if (m_buttons & SDL_BUTTON_X2MASK)
        f |= MK_XBUTTON2;
    if (GetKeyState(VK_SHIFT) < 0)
        f |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0)
        f |= MK_CONTROL;
    return f;
}

int SdlInputTranslator::VirtualKey(const SDL_Keysym& key)
{
    const SDL_Keycode sym = key.sym;
    // Letters and digits go by the character the layout gives the key, not by its place, so
    // shortcuts follow the user's layout. SDL's codes for them are the lower-case ASCII values,
    // hence the offset to 'A'.
    if (sym >= SDLK_a && sym <= SDLK_z)
        return 'A' + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return '0' + (sym - SDLK_0);
    if (sym >= SDLK_F1 && sym <= SDLK_F12)
        return VK_F1 + (sym - SDLK_F1);
    // Keypad 0 is handled in the switch below, since SDL numbers it after keypad 9 while
    // VK_NUMPAD0 comes before VK_NUMPAD1.
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9)
        return VK_NUMPAD1 + (sym - SDLK_KP_1);
    switch (sym)
    {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    default: break;
    }
    // Punctuation keys go by their place on the keyboard, as the OEM keys of a US layout.
    switch (key.scancode)
    {
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    default: break;
    }
    // Reached when the layout gives the key no Latin letter, as a Cyrillic one does: the place on
    // the keyboard then names the letter, so Ctrl+C still works there.
    if (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return 'A' + (key.scancode - SDL_SCANCODE_A);
    return 0;
}

UINT SdlInputTranslator::ScanCode(SDL_Scancode code)
{
    // Letters in A..Z order, then the digit row 1..0.
    static const UINT letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
        return letters[code - SDL_SCANCODE_A];
    // SDL orders the digit row 1 to 9, then 0, as the scan codes do: key 5 gives 0x02 + 4 = 0x06
    // and key 0 gives 0x0B.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0)
        return 0x02 + (code - SDL_SCANCODE_1);
    // The run stops at F10 (0x44), because 0x45 and 0x46 belong to Num Lock and Scroll Lock; F11
    // and F12 have codes of their own in the switch.
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10)
        return 0x3B + (code - SDL_SCANCODE_F1);
    switch (code)
    {
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_RCTRL: return 0x1D | kExtended;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_RALT: return 0x38 | kExtended;
    case SDL_SCANCODE_LGUI: return 0x5B | kExtended;
    case SDL_SCANCODE_RGUI: return 0x5C | kExtended;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_PAUSE: return 0x45;
    case SDL_SCANCODE_PRINTSCREEN: return 0x37 | kExtended;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35 | kExtended;
    case SDL_SCANCODE_KP_ENTER: return 0x1C | kExtended;
    // The keypad shares its codes with the navigation keys further down: keypad 7 and Home are
    // both 0x47, and only the extended bit tells them apart.
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_HOME: return 0x47 | kExtended;
    case SDL_SCANCODE_UP: return 0x48 | kExtended;
    case SDL_SCANCODE_PAGEUP: return 0x49 | kExtended;
    case SDL_SCANCODE_LEFT: return 0x4B | kExtended;
    case SDL_SCANCODE_RIGHT: return 0x4D | kExtended;
    case SDL_SCANCODE_END: return 0x4F | kExtended;
    case SDL_SCANCODE_DOWN: return 0x50 | kExtended;
    case SDL_SCANCODE_PAGEDOWN: return 0x51 | kExtended;
    case SDL_SCANCODE_INSERT: return 0x52 | kExtended;
    case SDL_SCANCODE_DELETE: return 0x53 | kExtended;
    case SDL_SCANCODE_APPLICATION: return 0x5D | kExtended;
    default: return 0;
    }
}

// Records the key's new state, then builds its message. A key without a virtual key gives wParam
// 0, which Translate takes as nothing to send.
InputMessage SdlInputTranslator::Key(const SDL_KeyboardEvent& k, bool down)
{
    const int vk = VirtualKey(k.keysym);
    // The sided key goes into the state table, so GetKeyState knows both sides and the shared key.
    int sided = vk;
    switch (k.keysym.sym)
    {
    case SDLK_LSHIFT: sided = VK_LSHIFT; break;
    case SDLK_RSHIFT: sided = VK_RSHIFT; break;
    case SDLK_LCTRL: sided = VK_LCONTROL; break;
    case SDLK_RCTRL: sided = VK_RCONTROL; break;
    case SDLK_LALT: sided = VK_LMENU; break;
    case SDLK_RALT: sided = VK_RMENU; break;
    default: break;
    }
    // This must come before the GetKeyState calls below, so that pressing Alt already counts as
    // Alt held and makes a system-key message itself.
    if (sided)
        MessageCore::SetKeyDown(sided, down);
    const UINT scan = ScanCode(k.keysym.scancode);
    // Alt alone (without Ctrl) makes the system-key messages, with the context bit set.
    const bool alt = GetKeyState(VK_MENU) < 0 || (!down && (vk == VK_MENU));
    // On Alt's own release the table already shows it up, so the extra test above keeps that
    // message a WM_SYSKEYUP. With Ctrl held as well, the ordinary messages are sent.
    const bool sys = alt && GetKeyState(VK_CONTROL) >= 0;
    // Pressing right Ctrl (scan 0x11D) gives 0x011D0001; releasing it adds bits 30 and 31, which
    // makes 0xC11D0001.
    DWORD data = 1;                            // repeat count
    data |= (scan & 0xFF) << 16;               // scan code
    data |= (scan & kExtended) ? 1u << 24 : 0; // extended key
    data |= sys ? 1u << 29 : 0;                // context: Alt held
    data |= (!down || k.repeat) ? 1u << 30 : 0; // previous state: down
    data |= !down ? 1u << 31 : 0;              // transition: released
    const UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    return InputMessage{msg, static_cast<WPARAM>(vk), static_cast<LPARAM>(data)};
}

std::vector<InputMessage> SdlInputTranslator::Translate(const SDL_Event& e, POINT windowOrigin)
{
    std::vector<InputMessage> out;
    switch (e.type)
    {
    case SDL_MOUSEMOTION:
        out.push_back({WM_MOUSEMOVE, MouseFlags(), PointParam(e.motion.x, e.motion.y)});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // The mask changes before MouseFlags is read, so a press message includes its own button
        // and a release message no longer does.
        if (down)
            m_buttons |= SDL_BUTTON(e.button.button);
        else
            m_buttons &= ~SDL_BUTTON(e.button.button);
        if (const int vk = ButtonKey(e.button.button))
            MessageCore::SetKeyDown(vk, down);
        // Every second click of a series is the double click, as Windows reports it.
        const bool dbl = down && e.button.clicks >= 2 && e.button.clicks % 2 == 0;
        // Click counts 1, 2, 3, 4 give down, double click, down, double click.
        if (const UINT msg = ButtonMessage(e.button.button, down, dbl))
            out.push_back({msg, MouseFlags(), PointParam(e.button.x, e.button.y)});
        break;
    }
    case SDL_MOUSEWHEEL:
    {
        int y = e.wheel.y;
        int x = e.wheel.x;
        // A flipped wheel reports its amounts negated; turning them back gives one sign convention
        // for both directions.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
        {
            y = -y;
            x = -x;
        }
        // SDL gives the pointer relative to the window, while wheel messages carry screen
        // coordinates, so the client area's origin is added.
        const LPARAM at = PointParam(windowOrigin.x + e.wheel.mouseX, windowOrigin.y + e.wheel.mouseY);
        const WPARAM flags = MouseFlags() & 0xFFFF;
        // The signed distance fills the high word, above the flags: one notch back is -120, or
        // 0xFF88, giving 0xFF880000. The casts through 16 bits keep the minus sign from spreading
        // into higher bits.
        if (y != 0)
            out.push_back({WM_MOUSEWHEEL,
                           flags | (static_cast<WPARAM>(static_cast<WORD>(static_cast<std::int16_t>(y * WHEEL_DELTA)))
                                    << 16),
                           at});
        if (x != 0)
            out.push_back({WM_MOUSEHWHEEL,
                           flags | (static_cast<WPARAM>(static_cast<WORD>(static_cast<std::int16_t>(x * WHEEL_DELTA)))
                                    << 16),
                           at});
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        const bool down = e.type == SDL_KEYDOWN;
        InputMessage key = Key(e.key, down);
        if (key.wParam == 0)
            break;
        out.push_back(key);
        // Only a plain WM_KEYDOWN gets a character: Alt+Return comes as WM_SYSKEYDOWN and gives
        // none. The character follows its key message and carries the same key data.
        if (down && key.message == WM_KEYDOWN)
            if (const int ch = ControlChar(e.key.keysym.sym))
                out.push_back({WM_CHAR, static_cast<WPARAM>(ch), key.lParam});
        break;
    }
    case SDL_TEXTINPUT:
        // One message per code point, with the whole value in wParam rather than a surrogate pair;
        // lParam 1 is just a repeat count.
        for (char32_t cp : CodePoints(e.text.text))
            out.push_back({WM_CHAR, static_cast<WPARAM>(cp), 1});
        // The committed text ends the composition it came from.
        if (m_composing)
        {
            // Clearing the flag here means that an empty editing event arriving after the commit
            // does not send a second end message.
            m_composing = false;
            out.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
        }
        break;
    case SDL_TEXTEDITING:
    {
        // The input method's text so far; the focused control reads it on the message.
        SStringW text;
        for (char32_t cp : CodePoints(e.edit.text))
            text.push_back(static_cast<wchar_t>(cp));
        // Stored before any message goes out, since the messages carry no text themselves, only
        // the GCS_COMPSTR flag.
        SetImeCompositionText(text);
        // Start is sent only on the change from no text to some. Edits "k", "ka" and "" give start
        // and composition, then composition, then composition and end.
        if (!text.empty() && !m_composing)
        {
            m_composing = true;
            out.push_back({WM_IME_STARTCOMPOSITION, 0, 0});
        }
        out.push_back({WM_IME_COMPOSITION, 0, GCS_COMPSTR});
        // The end follows the composition message, so the control is first told of the now empty
        // text.
        if (text.empty() && m_composing)
        {
            m_composing = false;
            out.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
        }
        break;
    }
    default:
        break;
    }
    return out;
}
} // namespace SOUI
