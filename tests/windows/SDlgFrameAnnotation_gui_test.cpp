// Annotation in a mirror window under X, over the real USB launcher with the simulated adb and
// phone: a colour picked from the paint window's menu, a stroke drawn with X input over the
// picture showing in the window as the automation saves it, at the place under the pointer, and
// Chinese text typed with X keys reaching the board's text pen as SDL text input.
#include "windows/mirror/SDlgFrame.h"

#include "platform/soui/controls/SMenuEx.h"
#include "platform/soui/core/SAutomation.h"
#include "tests/support/MirrorWindowFixture.h"
#include "tests/support/PngPictureNumber.h"
#include "tests/support/PopupDriver.h"
#include "ui/controls/SPaintBoard.h"
#include "utility/TextConv.h"
#include "windows/mirror/SDlgPaint.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace SOUI;

namespace
{
class AnnotationGui : public MirrorWindowFixture
{
protected:
    void BeforeKit() override
    {
        MirrorWindowFixture::BeforeKit();
        // X hands over text beyond Latin-1 in a UTF-8 locale, as a desktop session has one.
        ::setenv("LC_ALL", "C.UTF-8", 1);
    }
    // A point of the frame's client area on the screen.
    POINT OnScreen(POINT client)
    {
        ClientToScreen(frame->m_hWnd, &client);
        return client;
    }
    // Binds each keysym to a key of the X server's keyboard that has none.
    bool BindSpareKeys(const std::vector<KeySym>& keysyms)
    {
        Display* d = XOpenDisplay(xvfb->Display().c_str());
        if (!d)
            return false;
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(d, &min, &max);
        KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
        size_t bound = 0;
        for (int code = max; code >= min && bound < keysyms.size(); --code)
        {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty = empty && map[(code - min) * per + i] == NoSymbol;
            if (!empty)
                continue;
            KeySym sym[2] = {keysyms[bound], keysyms[bound]};
            XChangeKeyboardMapping(d, code, 2, sym, 1);
            ++bound;
        }
        XFree(map);
        XSync(d, False);
        XCloseDisplay(d);
        return bound == keysyms.size();
    }
    static std::string At(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
    bool Save(const std::string& sock, TestMedia::PngPixels& png)
    {
        const std::string path = home.Path("saved.png");
        EXPECT_EQ(SaveWindow(sock, path), R"({"ok":true})");
        return png.Load(path);
    }
};
} // namespace

TEST_F(AnnotationGui, AStrokeInThePickedColourShowsUnderThePointerAndChineseTextReachesTheTextPen)
{
    ASSERT_NO_FATAL_FAILURE(StartMirror(*app, {.hintKnown = true}));

    auto* board = frame->FindChildByName<SPaintBoard>(L"painter");
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(Until([&] {
        return !log.frame || (frame->IsMirrorStarted() && frame->GetVideoSize() == FrameGeometry::Size{kPhoneW, kPhoneH});
    }));
    ASSERT_TRUE(log.frame) << "the mirror ended before its first picture";

    // Annotation on: the board over the picture, the paint window beside the frame.
    frame->FindChildByName(L"tab_normal_right")->FindChildByName(L"btn_draw")->FireCommand();
    SDlgPaint* paint = frame->GetPaintWnd();
    ASSERT_TRUE(Until(
        [&]
        {
            const CRect r = board->GetWindowRect();
            return board->IsVisible(TRUE) && IsWindowVisible(paint->m_hWnd) && r.Width() > 100 &&
                   std::abs(r.Height() * kPhoneW - r.Width() * kPhoneH) <= r.Height() * 3;
        }))
        << "the board lies over the portrait picture: " << board->GetWindowRect().Width() << "x"
        << board->GetWindowRect().Height();

    // Colour 4 from the paint window's menu.
    PopupDriver drive;
    const CPoint button = paint->FindChildByName(L"btn_selectcolor")->GetWindowRect().CenterPoint();
    drive.Then(
        [&]
        {
            PopupDriver::Mouse(paint->m_hWnd, SDL_MOUSEMOTION, button.x, button.y);
            PopupDriver::Mouse(paint->m_hWnd, SDL_MOUSEBUTTONDOWN, button.x, button.y);
            PopupDriver::Mouse(paint->m_hWnd, SDL_MOUSEBUTTONUP, button.x, button.y);
        });
    drive.Then(
        [&]
        {
            for (SHostWnd* h : SHostWnd::Hosts())
                if (SWindow* item = h->FindChildByName(L"wnd_color_cyan"); item && h != paint)
                {
                    const CPoint at = item->GetWindowRect().CenterPoint();
                    PopupDriver::Click(h->m_hWnd, at.x, at.y);
                    return;
                }
            SMenuEx::EndMenu(0);
        });
    ASSERT_TRUE(Until([&] { return board->GetPenColor() == RGBA(0x22, 0xB1, 0x4C, 0xFF); }));
    // The menu ran this thread's outermost loop here, which then counts as ended; the program runs
    // its menus inside its main loop.
    MessageCore::SetLoopEnded(false);

    // A free stroke across the picture with the X pointer, left to right at a third of its height.
    const CRect b = board->GetWindowRect();
    const int y = b.top + b.Height() / 3;
    const POINT from{b.left + b.Width() / 5, y}, mid{b.left + b.Width() / 2, y}, to{b.left + b.Width() * 4 / 5, y};
    XTool("mousemove " + At(OnScreen(from)) + " mousedown 1 mousemove " + At(OnScreen(mid)) + " mousemove " +
          At(OnScreen(to)) + " mouseup 1");
    ASSERT_TRUE(Until([&] { return board->GetHistoryPaths().size() == 1; })) << "the stroke is one step";

    const std::string sock = home.Path("automation.sock");
    ASSERT_TRUE(SAutomation::Start(sock.c_str()));
    TestMedia::PngPixels png;
    ASSERT_TRUE(Save(sock, png));
    const std::uint32_t green = 0x22B14C;
    const POINT on{(mid.x + to.x) / 2, y};
    ASSERT_LT(on.x, png.width);
    EXPECT_EQ(png.At(on.x, on.y), green) << "the stroke under the pointer's path";
    EXPECT_EQ(png.At(mid.x, y), green);
    EXPECT_NE(png.At(mid.x, y + 20), green) << "the picture around it";
    EXPECT_NE(png.At(from.x - 10, y), green) << "nothing before the press";

    // The text pen: Chinese typed with X keys arrives as SDL text input.
    board->SetPenType(SPaintBoard::PenText);
    const POINT textAt{b.left + 20, b.top + b.Height() * 2 / 3};
    XTool("mousemove " + At(OnScreen(textAt)) + " click 1");
    ASSERT_TRUE(Until([&] { return board->GetTextOrigin() == CPoint(textAt); }))
        << board->GetTextOrigin().x << "," << board->GetTextOrigin().y;
    EXPECT_TRUE(board->IsFocused());
    // Two spare keys of the X keyboard carry the two characters for good, so xdotool presses them
    // without remapping a key between the presses.
    ASSERT_TRUE(BindSpareKeys({0x1004F60, 0x100597D})); // 你, 好
    XTool("key U4F60 U597D");
    EXPECT_TRUE(Until([&] { return board->GetText() == L"你好"; }, std::chrono::seconds(20)))
        << WideToUtf8(board->GetText());
    Until([] { return true; });
    EXPECT_EQ(board->GetCaretIndex(), 2);

    // The window ends as the page ends it.
    frame->Teardown();
    ASSERT_TRUE(Until([&] { return log.frameStopped.load() == 1; }));
    frame = nullptr;
}
