// The kit's edit in a headless host: typing through the SDL text road, caret steps (a character
// outside the BMP is one), selection, clipboard, read-only, cue text.
#include "platform/soui/controls/SEdit.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/KitFixture.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

using namespace SOUI;

namespace
{
// Drives two edit controls with synthetic keys, typed text, mouse messages and timer time, then
// checks their text, caret, selection, clipboard and drawn pixels. Setup builds one host from XML
// with an empty editable control that has a cue and a read-only one that already holds text. Keys
// and text go to the host rather than to a control, so the tests that type first give a control
// the focus by a click or a call. Within a test the steps build on each other: each expected
// string depends on the caret and clipboard left by the steps before it.
class EditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        host = kit.Build(L"<SOUI title=\"e\" width=\"300\" height=\"100\"><root colorBkgnd=\"#ffffff\">"
                         L"<edit name=\"e\" pos=\"10,10\" size=\"200,30\" cueText=\"请输入\" cueColor=\"#ff0000\" colorText=\"#000000\"/>"
                         L"<richedit name=\"ro\" pos=\"10,50\" size=\"200,30\" readOnly=\"1\" text=\"只读 text\"/>"
                         L"</root></SOUI>");
        ASSERT_NE(host, nullptr);
        // Both elements are handled as SEdit although their class names differ; the casts are
        // unchecked, so these names must stay on an edit and a richedit.
        edit = static_cast<SEdit*>(kit.Find(L"e"));
        readOnly = static_cast<SEdit*>(kit.Find(L"ro"));
    }
    void Press(SDL_Keycode key)
    {
        kit.Key(host, key, true);
        kit.Key(host, key, false);
    }
    // The modifier goes down before the key and comes up after it, so the control sees it held for
    // the whole press.
    void Chord(SDL_Keycode modifier, SDL_Keycode key)
    {
        kit.Key(host, modifier, true);
        Press(key);
        kit.Key(host, modifier, false);
    }
    // Reddish pixels (the cue's ink, anti-aliased) inside a control's rectangle.
    int Reddish(SWindow* w)
    {
        IBitmap* bmp = host->GetCanvas()->GetCurrentBitmap();
        const CRect r = w->GetWindowRect();
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
            {
                // A COLORREF keeps red in its lowest byte, then green, then blue.
                const COLORREF c = bmp->GetPixel(x, y);
                const int red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
                // Red ink blended half into white is about (255,128,128) and counts, while a
                // quarter blend, about (255,191,191), does not. Black text gives greys, whose red
                // and green are equal, so it never counts.
                n += red > 200 && green < 160 && blue < 160 && red - green > 60;
            }
        return n;
    }
    KitFixture kit;
    SHostWnd* host = nullptr;
    SEdit* edit = nullptr;
    SEdit* readOnly = nullptr;
};
} // namespace

TEST_F(EditTest, TypingInsertsAtTheCaretAndKeysEditAroundIt)
{
    EXPECT_TRUE(edit->IsClass(L"edit"));
    EXPECT_TRUE(readOnly->IsClass(L"richedit"));
    // The point lies inside the edit, which covers x 10 to 210 and y 10 to 40.
    kit.Click(host, 100, 25);
    ASSERT_EQ(host->GetFocus(), edit) << "a press focuses the edit";
    kit.Text(host, "ab");
    kit.Text(host, "中文");
    EXPECT_EQ(edit->GetWindowText(), L"ab中文");
    // The caret counts characters, not UTF-8 bytes: two Latin and two Chinese characters make 4.
    EXPECT_EQ(edit->GetCaretPos(), 4);
    Press(SDLK_LEFT);
    Press(SDLK_LEFT);
    kit.Text(host, "X");
    EXPECT_EQ(edit->GetWindowText(), L"abX中文");
    // The caret stands right after the X, so Backspace removes the X and Delete removes the
    // character that followed it.
    Press(SDLK_BACKSPACE);
    Press(SDLK_DELETE);
    EXPECT_EQ(edit->GetWindowText(), L"ab文");
    Press(SDLK_HOME);
    Press(SDLK_DELETE);
    Press(SDLK_END);
    kit.Text(host, "!");
    EXPECT_EQ(edit->GetWindowText(), L"b文!");
    // Backspace at the start and Delete at the end change nothing.
    Press(SDLK_DELETE);
    Press(SDLK_HOME);
    Press(SDLK_BACKSPACE);
    EXPECT_EQ(edit->GetWindowText(), L"b文!");
    // Enter and Tab are no characters of a one-line edit.
    Press(SDLK_RETURN);
    Press(SDLK_TAB);
    EXPECT_EQ(edit->GetWindowText(), L"b文!");
}

TEST_F(EditTest, ACharacterOutsideTheBmpIsOneCaretStep)
{
    edit->SetFocus();
    // The literal is split before the b because a hex escape swallows every hex digit after it, so
    // \x80b would be read as one escape.
    kit.Text(host, "a\xF0\x9F\x98\x80" "b"); // a, U+1F600, b
    // The cast keeps the whole code point only where wchar_t has 32 bits, as on Linux; the wanted
    // string then has three elements.
    const SStringW want = SStringW(L"a") + static_cast<wchar_t>(0x1F600) + L"b";
    ASSERT_EQ(edit->GetWindowText(), want);
    EXPECT_EQ(edit->GetCaretPos(), 3);
    // From 3, the first step passes the b and the second passes the emoji, which leaves the caret
    // at 1.
    Press(SDLK_LEFT);
    Press(SDLK_LEFT);
    EXPECT_EQ(edit->GetCaretPos(), 1) << "one step over the emoji";
    Press(SDLK_RIGHT);
    EXPECT_EQ(edit->GetCaretPos(), 2);
    Press(SDLK_BACKSPACE);
    EXPECT_EQ(edit->GetWindowText(), L"ab") << "Backspace takes the whole character";
    // The same character as two UTF-16 halves (a WM_CHAR each) is still one character.
    edit->SendSwndMessage(WM_CHAR, 0xD83D);
    edit->SendSwndMessage(WM_CHAR, 0xDE00);
    EXPECT_EQ(edit->GetWindowText(), want);
    // A lone second half is dropped.
    edit->SendSwndMessage(WM_CHAR, 0xDE00);
    EXPECT_EQ(edit->GetWindowText(), want);
}

TEST_F(EditTest, SelectionReplacesAndTheClipboardCarriesIt)
{
    edit->SetFocus();
    kit.Text(host, "hello 世界");
    Chord(SDLK_LSHIFT, SDLK_LEFT);
    // Shift is held by hand for the second step; the selection still grows from the anchor set by
    // the first, although Shift was released in between.
    kit.Key(host, SDLK_LSHIFT, true);
    Press(SDLK_LEFT);
    kit.Key(host, SDLK_LSHIFT, false);
    long s = 0, e = 0;
    edit->GetSel(s, e);
    // The text has 8 characters and the caret moved left from 8 to 6. The range comes back with
    // the lower end first and the upper end exclusive, even though it was made backwards.
    EXPECT_EQ(s, 6);
    EXPECT_EQ(e, 8);
    Chord(SDLK_LCTRL, SDLK_c);
    char* clip = SDL_GetClipboardText();
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip, "世界");
    // SDL allocates the returned UTF-8 string, and the caller must release it with SDL_free.
    SDL_free(clip);
    kit.Text(host, "you");
    EXPECT_EQ(edit->GetWindowText(), L"hello you");
    Chord(SDLK_LCTRL, SDLK_a);
    Chord(SDLK_LCTRL, SDLK_x);
    EXPECT_EQ(edit->GetWindowText(), L"");
    // The cut put "hello you" on the clipboard in place of the earlier copy. Pasting twice also
    // shows that the caret ends up behind the pasted text, as the second copy follows the first.
    Chord(SDLK_LCTRL, SDLK_v);
    Chord(SDLK_LCTRL, SDLK_v);
    EXPECT_EQ(edit->GetWindowText(), L"hello youhello you");
    // A pasted line break does not enter a one-line edit.
    SDL_SetClipboardText("a\r\nb");
    edit->SetWindowText(L"");
    Chord(SDLK_LCTRL, SDLK_v);
    EXPECT_EQ(edit->GetWindowText(), L"ab");
    // The program's own selection and replacement.
    edit->SetSel(0, 1);
    edit->ReplaceSel(L"Z");
    EXPECT_EQ(edit->GetWindowText(), L"Zb");
    // Both ends are clamped to the text length of 2, which leaves an empty selection at the end.
    edit->SetSel(5, 99);
    edit->GetSel(s, e);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(e, 2);
}

TEST_F(EditTest, ReadOnlyKeepsItsTextButSelectsAndCopies)
{
    readOnly->SetFocus();
    kit.Text(host, "x");
    Press(SDLK_BACKSPACE);
    // Home puts the caret before the text, so that Delete would have something to remove if
    // editing were allowed.
    Press(SDLK_HOME);
    Press(SDLK_DELETE);
    // A known clipboard value serves twice: the paste must not enter the control, and the later
    // cut must replace it with the control's own text.
    SDL_SetClipboardText("pasted");
    Chord(SDLK_LCTRL, SDLK_v);
    Chord(SDLK_LCTRL, SDLK_a);
    Chord(SDLK_LCTRL, SDLK_x);
    EXPECT_EQ(readOnly->GetWindowText(), L"只读 text");
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "只读 text") << "cut from a read-only edit copies";
    SDL_free(clip);
    // The program still sets its text.
    readOnly->SetWindowText(L"新");
    EXPECT_EQ(readOnly->GetWindowText(), L"新");
}

TEST_F(EditTest, CueTextShowsOnlyWhileEmpty)
{
    EXPECT_TRUE(edit->IsCueShown());
    // The bound is a loose minimum, so the check does not hang on the exact glyph shapes of a
    // font.
    EXPECT_GT(Reddish(edit), 10) << "the cue is drawn in its colour";
    edit->SetFocus();
    EXPECT_GT(Reddish(edit), 10) << "focus alone keeps the cue";
    kit.Text(host, "a");
    EXPECT_FALSE(edit->IsCueShown());
    // Typed text is black, so any reddish pixel left here would be a remnant of the cue.
    EXPECT_EQ(Reddish(edit), 0);
    Press(SDLK_BACKSPACE);
    EXPECT_TRUE(edit->IsCueShown());
    EXPECT_GT(Reddish(edit), 10);
    EXPECT_FALSE(readOnly->IsCueShown()) << "no cue text, no cue";
}

TEST_F(EditTest, CaretBlinksOnTheMessageClockWhileFocused)
{
    EXPECT_FALSE(edit->IsCaretVisible());
    kit.Click(host, 100, 25);
    EXPECT_TRUE(edit->IsCaretVisible());
    // Each interval flips the caret: shown by the click, hidden after one interval, shown again
    // after two.
    kit.Advance(SEdit::kCaretBlinkMs);
    EXPECT_FALSE(edit->IsCaretVisible());
    kit.Advance(SEdit::kCaretBlinkMs);
    EXPECT_TRUE(edit->IsCaretVisible());
    // Typing shows the caret at once.
    kit.Advance(SEdit::kCaretBlinkMs);
    kit.Text(host, "a");
    EXPECT_TRUE(edit->IsCaretVisible());
    // Focus elsewhere: no caret.
    readOnly->SetFocus();
    EXPECT_FALSE(edit->IsCaretVisible());
}

TEST_F(EditTest, APressPlacesTheCaretAndADragSelects)
{
    edit->SetWindowText(L"abcdefgh");
    const CRect r = edit->GetTextRect();
    // Mouse messages carry y in the high word and x in the low word; the mask stops a negative x
    // from spilling into y.
    auto lp = [](int x, int y) { return static_cast<LPARAM>((y << 16) | (x & 0xFFFF)); };
    const int y = r.CenterPoint().y;
    SendMessageW(host->m_hWnd, WM_MOUSEMOVE, 0, lp(r.left + 1, y));
    SendMessageW(host->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, lp(r.left + 1, y));
    EXPECT_EQ(edit->GetCaretPos(), 0);
    // The button flag marks this move as a drag. The target is near the right edge, beyond the
    // eight letters, so the selection must stop at the text's end.
    SendMessageW(host->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, lp(r.right - 2, y));
    SendMessageW(host->m_hWnd, WM_LBUTTONUP, 0, lp(r.right - 2, y));
    kit.Pump();
    long s = 0, e = 0;
    edit->GetSel(s, e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 8) << "dragged past the end of the text";
    // The release must also give up the mouse capture, or later mouse input would still go to the
    // edit.
    EXPECT_EQ(host->GetCapture(), nullptr);
}

TEST_F(EditTest, SizeFollowsTheTextWhenAsked)
{
    SHostWnd* h = kit.Build(L"<SOUI title=\"t\" width=\"400\" height=\"100\"><root>"
                            L"<edit name=\"fit\" pos=\"0,0\" size=\"-1,-1\" readOnly=\"1\" multiLines=\"1\" "
                            L"maxWidth=\"120\" padding=\"4,4,4,4\" text=\"短\"/></root></SOUI>");
    ASSERT_NE(h, nullptr);
    SWindow* fit = kit.Find(L"fit");
    const CSize small = fit->GetWindowRect().Size();
    // The padding alone takes 4 + 4 = 8 pixels, so a greater width proves that the text was
    // measured too.
    EXPECT_GT(small.cx, 8);
    static_cast<SEdit*>(fit)->SetWindowText(L"一段比较长的文字会在一百二十像素处换行显示出来");
    // The layout is run by hand so that the rectangle read next reflects the new text.
    h->GetRoot()->UpdateLayout();
    const CSize big = fit->GetWindowRect().Size();
    EXPECT_LE(big.cx, 120);
    // One line is small.cy - 8 high without its padding, so two lines with padding take 2 *
    // small.cy - 8. With 16-pixel lines that is 2 * 24 - 8 = 40, and exceeding it takes more than
    // two lines.
    EXPECT_GT(big.cy, 2 * small.cy - 8);
}
