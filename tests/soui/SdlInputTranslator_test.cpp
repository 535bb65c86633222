/*
 * Builds SDL events by hand, with no window or display, feeds them one at a time to a translator
 * and checks the window messages that come back. The answers depend on what went before: buttons
 * still held, keys still down and an open composition all shape the next messages, so the order of
 * events within a test matters. Key states and the composition text are read through global
 * functions, while the rest is checked from the returned messages. Expected values are written out
 * as the packed words a window procedure would see.
 */
#include "platform/soui/sdl/SdlInputTranslator.h"

#include "platform/soui/core/SImeText.h"
#include "platform/win/VirtualKeys.h"

#include <gtest/gtest.h>

#include <cstring>

using SOUI::InputMessage;
using SOUI::SdlInputTranslator;

namespace
{
// The event is zeroed first, so fields the helper does not set are 0. One click is the default
// because the count decides between a plain press and a double click.
SDL_Event Button(Uint32 type, Uint8 button, int x, int y, Uint8 clicks = 1)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = clicks;
    return e;
}

SDL_Event Motion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// The event's own modifier field stays 0, so a test that expects Shift or Alt to count must feed
// that key's press first.
SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, SDL_Scancode scan, bool repeat = false)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scan;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// Copies at most one byte less than the array holds; as the event starts zeroed, the last byte
// remains the terminator even for text that is too long.
SDL_Event Editing(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
    return e;
}

SDL_Event Text(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    return e;
}

// The cast to short brings the sign back: -3 is packed as 0xFFFD and would read as 65533 without
// it.
short X(LPARAM l)
{
    return static_cast<short>(l & 0xFFFF);
}
short Y(LPARAM l)
{
    return static_cast<short>((l >> 16) & 0xFFFF);
}

// Each test gets a fresh translator with the fixture, but the key states live outside it. They are
// cleared before and after, so a key left down by one test cannot add flags in another.
class Translator : public ::testing::Test
{
protected:
    void SetUp() override { MessageCore::ResetKeyStates(); }
    void TearDown() override { MessageCore::ResetKeyStates(); }
    // The origin is added to wheel points only in the wheel test; the other tests leave it at
    // zero.
    std::vector<InputMessage> Feed(const SDL_Event& e, POINT origin = {0, 0}) { return t.Translate(e, origin); }
    SdlInputTranslator t;
};
} // namespace

// The rows are one continuous sequence through the same translator, not separate cases. Each row's
// flags include the buttons pressed by the rows above: the right press arrives with left still
// held, so both flags are set, and the left release leaves only MK_RBUTTON. A release no longer
// counts its own button.
TEST_F(Translator, MouseButtonsGiveTheirMessagesFlagsAndSignedPoints)
{
    struct Step
    {
        SDL_Event e;
        UINT msg;
        WPARAM flags;
        int x, y;
    } steps[] = {
        {Motion(5, 6), WM_MOUSEMOVE, 0, 5, 6},
        {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20), WM_LBUTTONDOWN, MK_LBUTTON, 10, 20},
        {Motion(-3, -40), WM_MOUSEMOVE, MK_LBUTTON, -3, -40}, // dragged out past the top-left corner
        {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, -3, -40), WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, -3, -40},
        {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 7, 8), WM_LBUTTONUP, MK_RBUTTON, 7, 8},
        {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 7, 8), WM_RBUTTONUP, 0, 7, 8},
        {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 32767, 0), WM_MBUTTONDOWN, MK_MBUTTON, 32767, 0},
        {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 1), WM_MBUTTONUP, 0, 1, 1},
    };
    for (const Step& s : steps)
    {
        const std::vector<InputMessage> got = Feed(s.e);
        ASSERT_EQ(got.size(), 1u) << std::hex << s.msg;
        EXPECT_EQ(got[0].message, s.msg);
        EXPECT_EQ(got[0].wParam, s.flags) << std::hex << s.msg;
        EXPECT_EQ(X(got[0].lParam), s.x);
        EXPECT_EQ(Y(got[0].lParam), s.y);
        // With a negative y the packed value has its top bit set (-40 gives 0xFFD8 in the high
        // word), so widening it as a signed number would fill the upper half with ones.
        EXPECT_EQ(got[0].lParam >> 32, 0) << "a 32-bit value, as MAKELPARAM gives";
    }
}

// SDL keeps counting clicks in a series, while the messages know only a press and a double click:
// counts 1 and 3 give a press, 2 and 4 a double click. The release is the same for each count.
TEST_F(Translator, EverySecondClickOfASeriesIsADoubleClick)
{
    const std::pair<Uint8, UINT> clicks[] = {
        {1, WM_LBUTTONDOWN}, {2, WM_LBUTTONDBLCLK}, {3, WM_LBUTTONDOWN}, {4, WM_LBUTTONDBLCLK}};
    for (auto [n, want] : clicks)
    {
        EXPECT_EQ(Feed(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, n)).at(0).message, want) << int(n);
        EXPECT_EQ(Feed(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 1, n)).at(0).message, WM_LBUTTONUP);
    }
    // No first right click was fed, so the double click follows from the event's count alone. The
    // X1 button below gives no message.
    EXPECT_EQ(Feed(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1, 2)).at(0).message, WM_RBUTTONDBLCLK);
    EXPECT_TRUE(Feed(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1)).empty());
}

TEST_F(Translator, TheWheelReportsMultiplesOf120AtScreenCoordinates)
{
    struct Case
    {
        int y, x;
        Uint32 direction;
        UINT msg;
        int delta;
    } cases[] = {
        {1, 0, SDL_MOUSEWHEEL_NORMAL, WM_MOUSEWHEEL, 120},
        {-1, 0, SDL_MOUSEWHEEL_NORMAL, WM_MOUSEWHEEL, -120},
        {-2, 0, SDL_MOUSEWHEEL_NORMAL, WM_MOUSEWHEEL, -240},
        {1, 0, SDL_MOUSEWHEEL_FLIPPED, WM_MOUSEWHEEL, -120},
        {0, 1, SDL_MOUSEWHEEL_NORMAL, WM_MOUSEHWHEEL, 120},
    };
    // Set directly in the shared key state, with no key event fed, so the MK_CONTROL expected in
    // each row's low word must come from there.
    MessageCore::SetKeyDown(VK_LCONTROL, true);
    for (const Case& c : cases)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = c.y;
        e.wheel.x = c.x;
        e.wheel.direction = c.direction;
        e.wheel.mouseX = 15;
        e.wheel.mouseY = 25;
        // The negative origin checks that the sum keeps its sign: -100 + 15 = -85 and 300 + 25 =
        // 325.
        const std::vector<InputMessage> got = Feed(e, POINT{-100, 300});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, c.msg);
        EXPECT_EQ(static_cast<short>(got[0].wParam >> 16), c.delta);
        EXPECT_EQ(got[0].wParam & 0xFFFF, MK_CONTROL);
        EXPECT_EQ(X(got[0].lParam), -85) << "screen, not client, coordinates";
        EXPECT_EQ(Y(got[0].lParam), 325);
    }
    // Read as an unsigned word, a delta of -120 is 65536 - 120 = 65416, which is why the rows
    // above cast to short before comparing.
    EXPECT_EQ(static_cast<WORD>(Feed([] {
                                         SDL_Event e{};
                                         e.type = SDL_MOUSEWHEEL;
                                         e.wheel.y = -1;
                                         return e;
                                     }())
                                    .at(0)
                                    .wParam >>
                                16),
              65416) << "the unsigned form of -120";
}

TEST_F(Translator, KeysGiveVirtualKeysWithRepeatScanAndTransitionBits)
{
    struct Case
    {
        SDL_Keycode sym;
        SDL_Scancode scan;
        int vk;
        UINT scanCode;
        // Tells apart keys that share a scan code, as the main and keypad Enter share 0x1C. Left
        // and right modifiers are expected under their common virtual key, with the side left to
        // the scan code and this bit.
        bool extended;
    } cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 'A', 0x1E, false},
        {SDLK_z, SDL_SCANCODE_Z, 'Z', 0x2C, false},
        {SDLK_5, SDL_SCANCODE_5, '5', 0x06, false},
        {SDLK_0, SDL_SCANCODE_0, '0', 0x0B, false},
        {SDLK_TAB, SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
        {SDLK_F1, SDL_SCANCODE_F1, VK_F1, 0x3B, false},
        {SDLK_F12, SDL_SCANCODE_F12, VK_F12, 0x58, false},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
        {SDLK_KP_7, SDL_SCANCODE_KP_7, VK_NUMPAD7, 0x47, false},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
    };
    // Each key goes down, repeats and comes up before the next row, so Control or Shift is not
    // left held for later rows.
    for (const Case& c : cases)
    {
        const std::vector<InputMessage> down = Feed(KeyEvent(SDL_KEYDOWN, c.sym, c.scan));
        // Only non-empty is required, since a press may bring a WM_CHAR after its WM_KEYDOWN, as
        // Return does.
        ASSERT_FALSE(down.empty()) << c.vk;
        EXPECT_EQ(down[0].message, WM_KEYDOWN);
        EXPECT_EQ(down[0].wParam, static_cast<WPARAM>(c.vk));
        // Unsigned, so that shifting right by 30 leaves just two bits: bit 30 (was down before)
        // and bit 31 (being released). A first press gives 0, a repeat 1 and a release 3.
        const DWORD d = static_cast<DWORD>(down[0].lParam);
        EXPECT_EQ(d & 0xFFFF, 1u) << "repeat count";
        EXPECT_EQ((d >> 16) & 0xFF, c.scanCode) << c.vk;
        EXPECT_EQ((d >> 24) & 1, c.extended ? 1u : 0u) << c.vk;
        EXPECT_EQ(d >> 30, 0u) << "was up, going down";

        const DWORD again = static_cast<DWORD>(Feed(KeyEvent(SDL_KEYDOWN, c.sym, c.scan, true)).at(0).lParam);
        EXPECT_EQ(again >> 30, 1u) << "an auto-repeat was down before";

        const std::vector<InputMessage> up = Feed(KeyEvent(SDL_KEYUP, c.sym, c.scan));
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0].message, WM_KEYUP);
        EXPECT_EQ(static_cast<DWORD>(up[0].lParam) >> 30, 3u) << "was down, released";
        // GetKeyState marks a held key with the sign bit, so zero or more means up; the low toggle
        // bit may still be set.
        EXPECT_GE(GetKeyState(c.vk), 0) << "released";
    }
}

// One right Shift press must show under both the common and the sided virtual key, and in the
// flags of a mouse move that itself says nothing of modifiers.
TEST_F(Translator, ModifierKeysSetTheKeyStatesAndTheMouseFlags)
{
    Feed(KeyEvent(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT));
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
    EXPECT_EQ(Feed(Motion(1, 1)).at(0).wParam, MK_SHIFT);
    Feed(KeyEvent(SDL_KEYUP, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT));
    EXPECT_EQ(Feed(Motion(1, 1)).at(0).wParam, 0u);

    // Alt makes the system-key messages with the context bit.
    EXPECT_EQ(Feed(KeyEvent(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT)).at(0).message, WM_SYSKEYDOWN);
    // F4 is an ordinary key; it becomes a system key only because Alt, pressed just before, is
    // still down. Bit 29 of lParam carries that context.
    const InputMessage altF4 = Feed(KeyEvent(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4)).at(0);
    EXPECT_EQ(altF4.message, WM_SYSKEYDOWN);
    EXPECT_EQ(altF4.wParam, static_cast<WPARAM>(VK_F1 + 3));
    EXPECT_EQ((static_cast<DWORD>(altF4.lParam) >> 29) & 1, 1u);
    EXPECT_EQ(Feed(KeyEvent(SDL_KEYUP, SDLK_LALT, SDL_SCANCODE_LALT)).at(0).message, WM_SYSKEYUP);

    // The low bit of the state is the toggle, not the held state, so it must still be set after
    // the release.
    Feed(KeyEvent(SDL_KEYDOWN, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK));
    Feed(KeyEvent(SDL_KEYUP, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK));
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1) << "toggled on";
}

TEST_F(Translator, TextGivesOneCharPerCodePointAndEnterAndEscapeGiveTheirs)
{
    struct Case
    {
        const char* utf8;
        std::vector<WPARAM> chars;
    } cases[] = {
        {"a", {L'a'}},
        {"中文", {0x4E2D, 0x6587}},
        {"\xF0\x9F\x98\x80", {0x1F600}}, // outside the BMP: one WM_CHAR, as wchar_t holds it
        {"é!", {0xE9, L'!'}},
        {"\xC3", {0xFFFD}}, // cut short
    };
    for (const Case& c : cases)
    {
        std::vector<WPARAM> got;
        // The messages are gathered in order and compared as a list, so a missing, extra or
        // swapped character fails. The two-byte é must give the single value 0xE9, and a lead byte
        // without its follower gives U+FFFD.
        for (const InputMessage& m : Feed(Text(c.utf8)))
        {
            EXPECT_EQ(m.message, WM_CHAR);
            got.push_back(m.wParam);
        }
        EXPECT_EQ(got, c.chars) << c.utf8;
    }
    // The characters of these keys come from the key press itself: 13, 27 and 8, each right after
    // its WM_KEYDOWN.
    const std::pair<SDL_Keycode, SDL_Scancode> keys[] = {{SDLK_RETURN, SDL_SCANCODE_RETURN},
                                                         {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
                                                         {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE}};
    const WPARAM want[] = {13, 27, 8};
    for (int i = 0; i < 3; ++i)
    {
        const std::vector<InputMessage> got = Feed(KeyEvent(SDL_KEYDOWN, keys[i].first, keys[i].second));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].message, WM_KEYDOWN);
        EXPECT_EQ(got[1].message, WM_CHAR);
        EXPECT_EQ(got[1].wParam, want[i]);
        EXPECT_EQ(Feed(KeyEvent(SDL_KEYUP, keys[i].first, keys[i].second)).size(), 1u) << "no char on release";
    }
    // If the press gave a character too, a typed letter would arrive twice, once from the key and
    // once from the text event.
    EXPECT_EQ(Feed(KeyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A)).size(), 1u) << "letters come as text instead";
}

TEST_F(Translator, ACompositionStartsWithItsFirstTextAndEndsWithItsCommitOrCancel)
{
    using SOUI::GCS_COMPSTR;
    using SOUI::WM_IME_COMPOSITION;
    using SOUI::WM_IME_ENDCOMPOSITION;
    using SOUI::WM_IME_STARTCOMPOSITION;
    // Keeps only the message numbers, so that whole sequences can be compared in order.
    const auto messages = [](const std::vector<InputMessage>& got)
    {
        std::vector<UINT> out;
        for (const InputMessage& m : got)
            out.push_back(m.message);
        return out;
    };
    // Committed: start, updates, the text as characters, end.
    EXPECT_EQ(messages(Feed(Editing("z"))), (std::vector<UINT>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION}));
    // The message only flags that the text changed; the text itself is read through this function,
    // which must already hold the new value.
    EXPECT_EQ(SOUI::GetImeCompositionText(), L"z");
    const std::vector<InputMessage> update = Feed(Editing("zh"));
    EXPECT_EQ(messages(update), std::vector<UINT>{WM_IME_COMPOSITION});
    EXPECT_EQ(update[0].lParam, GCS_COMPSTR);
    // The characters come before the end message, and the commit closes the composition. That
    // makes the empty edit on the next line a plain update without a second end.
    EXPECT_EQ(messages(Feed(Text("中"))), (std::vector<UINT>{WM_CHAR, WM_IME_ENDCOMPOSITION}));
    EXPECT_EQ(messages(Feed(Editing(""))), std::vector<UINT>{WM_IME_COMPOSITION}) << "already ended";
    // Cancelled: the text goes back to nothing.
    EXPECT_EQ(messages(Feed(Editing("n"))), (std::vector<UINT>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION}));
    // The same empty edit now finds a composition open, so it counts as a cancel: the update to
    // empty text first, then the end, with no WM_CHAR.
    EXPECT_EQ(messages(Feed(Editing(""))), (std::vector<UINT>{WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}));
    EXPECT_EQ(SOUI::GetImeCompositionText(), L"");
    // Text typed without a composition neither starts nor ends one.
    EXPECT_EQ(messages(Feed(Text("a"))), std::vector<UINT>{WM_CHAR});
}
