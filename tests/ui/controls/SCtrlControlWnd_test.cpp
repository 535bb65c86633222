// The input overlay: host points mapped to device points (multiply first, then divide) at every
// quarter turn, and the kit's mouse, wheel and keys reaching a real Android input interface as
// the phone's control messages; nothing sent without an interface or without an area.
#include "ui/controls/SCtrlControlWnd.h"

#include "mirror/android/PcToAndroidMsg.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/ui/dialogs/DialogKitFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace SOUI;
using namespace Android;

namespace
{
// A mouse message's point in host coordinates.
LPARAM At(int x, int y)
{
    // Packed as Win32 does it: x in the low word, y in the high word.
    return static_cast<LPARAM>((static_cast<WORD>(y) << 16) | static_cast<WORD>(x));
}
} // namespace

// Every row sets up a fresh overlay, turns it and maps one point. Unturned, the device's x is (x -
// left) * w / overlay width, and y goes the same way with the heights.
TEST(SCtrlControlWnd, MapsHostPointsToDevicePointsAtEveryTurn)
{
    const struct
    {
        const char* what;
        CRect overlay;
        // The device's size stays the upright one, 1080 x 2400, at every turn. The rotation counts
        // quarter turns.
        int w, h, rotation;
        // Order of operations: 7 * 1080 / 700 gives 10, while 7 / 700 first would give 0. At one
        // quarter turn the axes swap: (300, 135) in 1200 x 540 gives x = 135 * 1080 / 540 = 270
        // and y = 2400 - 300 * 2400 / 1200 = 1800. Three quarters mirror that to 1080 - 270 = 810
        // and 600. Points outside are not clamped: (50 - 100) * 1000 / 100 = -500.
        POINT at, want;
    } rows[] = {
        {"unturned, half size", {10, 20, 550, 1220}, 1080, 2400, 0, {280, 620}, {540, 1200}},
        {"unturned, top-left corner", {10, 20, 550, 1220}, 1080, 2400, 0, {10, 20}, {0, 0}},
        {"multiplied before divided", {0, 0, 700, 700}, 1080, 2400, 0, {7, 7}, {10, 24}},
        {"quarter turn, top-left corner at the device's bottom left", {10, 20, 1210, 560}, 1080, 2400, 1, {10, 20},
         {0, 2400}},
        {"quarter turn, bottom-right corner at the device's top right", {10, 20, 1210, 560}, 1080, 2400, 1,
         {1210, 560}, {1080, 0}},
        {"quarter turn, inside", {0, 0, 1200, 540}, 1080, 2400, 1, {300, 135}, {270, 1800}},
        {"half turn, top-left corner", {10, 20, 550, 1220}, 1080, 2400, 2, {10, 20}, {1080, 2400}},
        {"half turn, inside", {10, 20, 550, 1220}, 1080, 2400, 2, {280, 620}, {540, 1200}},
        {"three quarters, top-left corner", {10, 20, 1210, 560}, 1080, 2400, 3, {10, 20}, {1080, 0}},
        {"three quarters, inside", {0, 0, 1200, 540}, 1080, 2400, 3, {300, 135}, {810, 600}},
        {"turned 5 is turned 1", {10, 20, 1210, 560}, 1080, 2400, 5, {10, 20}, {0, 2400}},
        {"a negative turn maps unturned", {10, 20, 550, 1220}, 1080, 2400, -1, {280, 620}, {540, 1200}},
        {"left of the overlay (a drag outside)", {100, 100, 200, 200}, 1000, 1000, 0, {50, 90}, {-500, -100}},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        SCtrlControlWnd c;
        c.Move(r.overlay);
        c.SetRotation(r.rotation);
        c.SetDeviceSize(CRect(), r.w, r.h);
        // No row expects -1, so a point that was never written would show.
        POINT got{-1, -1};
        ASSERT_TRUE(c.MapToDevice(r.at, got));
        EXPECT_EQ(got.x, r.want.x);
        EXPECT_EQ(got.y, r.want.y);
    }
    // No area to map from: no point at all.
    for (const CRect& empty : {CRect(10, 20, 10, 220), CRect(10, 20, 210, 20), CRect()})
    {
        // The overlay's width and height are the divisors of the mapping, so either one being 0
        // must be caught before the division.
        SCtrlControlWnd c;
        c.Move(empty);
        c.SetDeviceSize(CRect(), 1080, 2400);
        POINT got;
        // got stays unset on purpose: after a false answer it means nothing and is not read.
        EXPECT_FALSE(c.MapToDevice(POINT{10, 20}, got));
    }
}

namespace
{
// Puts an overlay into a real host window and connects it to an input interface whose messages end
// up in a recording queue. Tests act through the kit, SDL events or window messages and then read
// from the queue what the phone would get.
class OverlayTest : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // A fatal failure in the base's SetUp returns only from there, so it has to be asked for
        // before kit is used.
        if (HasFatalFailure())
            return;
        // Must come before Build, which makes ctrlcontrol from its layout name.
        RegisterProgramClassesAfterWebEngine();
        host = kit->Build(L"<SOUI width=\"320\" height=\"640\"><root>"
                          L"<ctrlcontrol name=\"ctrl_control\" pos=\"10,20\" size=\"270,600\" drawFocusRect=\"0\"/>"
                          L"<window name=\"beside\" pos=\"290,20\" size=\"20,20\"/></root></SOUI>",
                          kHostX, kHostY);
        ASSERT_NE(host, nullptr);
        // The overlay is 270 x 600 and the device 1080 x 2400, so one host pixel is four device
        // pixels in both directions and the expected points come out whole.
        overlay = host->FindChildByName<SCtrlControlWnd>(L"ctrl_control");
        ASSERT_NE(overlay, nullptr);
        overlay->SetDeviceSize(CRect(), 1080, 2400);
        overlay->SetControlMsg(&input);
    }

    struct Touch
    {
        // The action is 0 for down, 1 for up and 2 for a move.
        int action, x, y;
        bool operator==(const Touch& o) const { return action == o.action && x == o.x && y == o.y; }
    };
    // The touches queued since the last call (size checked to be the device's).
    std::vector<Touch> Touches()
    {
        // taken moves past messages of other kinds too, so each message is looked at once.
        // Clearing the queue does not reset it, so a test either clears the queue or reads through
        // Touches, not both.
        std::vector<Touch> out;
        for (; taken < queue.messages.size(); ++taken)
            if (auto* t = dynamic_cast<InjectTouchEvent*>(queue.messages[taken].get()))
            {
                EXPECT_EQ(t->position.width, 1080);
                EXPECT_EQ(t->position.height, 2400);
                out.push_back({t->action, t->position.x, t->position.y});
            }
        return out;
    }
    void Wheel(int x, int y, int clicks)
    {
        // Handed straight to the window system without passing through SDL's queue. The window ID
        // picks the host, and the point is relative to that window.
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(host->m_hWnd));
        e.wheel.y = clicks;
        e.wheel.mouseX = x;
        e.wheel.mouseY = y;
        SdlWindowSystem::Instance().HandleEvent(e);
        kit->Pump();
    }

    // Kept away from 0,0 so that mixing up screen and client coordinates changes the results.
    static constexpr int kHostX = 40, kHostY = 50;
    vnsm_test::RecordingControlQueue queue;
    vnsm_test::KeyStateTable keys;
    vnsm_test::MemoryClipboard clipboard;
    // Keeps references to the three members above, so it must be declared after them: members are
    // built in the order of declaration.
    PcToAndroidMsg input{queue, nullptr, keys, clipboard};
    SHostWnd* host = nullptr;
    SCtrlControlWnd* overlay = nullptr;
    size_t taken = 0;
};
} // namespace

TEST_F(OverlayTest, ClicksAndDragsReachThePhoneAsTouchesAtDevicePoints)
{
    // The overlay's middle is the device's middle.
    kit->Click(host, 10 + 135, 20 + 300);
    EXPECT_EQ(Touches(), (std::vector<Touch>{{0, 540, 1200}, {1, 540, 1200}}));
    EXPECT_TRUE(overlay->IsFocused()) << "a press takes the focus";
    EXPECT_FALSE(overlay->IsPressed());

    // A drag that leaves the overlay ends at the device image of its top-left corner; coming
    // back without a new press touches nothing.
    kit->Move(host, 10 + 27, 20 + 60);
    // kit->Click would press and release in one go, and a drag needs the press alone, so the event
    // is built by hand.
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(host->m_hWnd));
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 1;
    e.button.x = 10 + 27;
    e.button.y = 20 + 60;
    SdlWindowSystem::Instance().HandleEvent(e);
    kit->Pump();
    kit->Move(host, 10 + 54, 20 + 120);
    EXPECT_TRUE(overlay->IsPressed());
    // Reaching the neighbour makes the pointer leave the overlay, which ends the touch. Otherwise
    // the phone would be left with a finger down.
    kit->Move(host, 300, 30); // onto the window beside it
    EXPECT_FALSE(overlay->IsPressed());
    kit->Move(host, 10 + 135, 20 + 300);
    // Times four, (27, 60) becomes (108, 240) and (54, 120) becomes (216, 480). The up at (0, 0)
    // comes from leaving, and the move back adds nothing.
    EXPECT_EQ(Touches(), (std::vector<Touch>{{0, 108, 240}, {2, 216, 480}, {1, 0, 0}}));
    // Lets go of the button so that the next step does not start with it held down.
    e.type = SDL_MOUSEBUTTONUP;
    e.button.x = 10 + 135;
    e.button.y = 20 + 300;
    SdlWindowSystem::Instance().HandleEvent(e);
    kit->Pump();
    // Called only to move taken past whatever the release queued.
    Touches();

    // A double click is down, up, down, up.
    for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        overlay->SendSwndMessage(msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, At(10 + 135, 20 + 300));
    // The second press arrives as WM_LBUTTONDBLCLK in place of a button-down. It must still count
    // as a down, or the phone would get an up without one.
    EXPECT_EQ(Touches(), (std::vector<Touch>{{0, 540, 1200}, {1, 540, 1200}, {0, 540, 1200}, {1, 540, 1200}}));

    // Turned a quarter: the overlay lies across, its left edge on the device's bottom edge.
    overlay->Move(CRect(10, 20, 10 + 600, 20 + 270));
    overlay->SetRotation(1);
    // The point is the lower left corner of the turned overlay: x = 270 * 1080 / 270 = 1080 and y
    // = 2400 - 0 = 2400.
    for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP})
        overlay->SendSwndMessage(msg, 0, At(10, 20 + 270));
    EXPECT_EQ(Touches(), (std::vector<Touch>{{0, 1080, 2400}, {1, 1080, 2400}}));
}

TEST_F(OverlayTest, TheRightButtonIsBackAndTheWheelScrollsEachWay)
{
    overlay->SendSwndMessage(WM_RBUTTONDOWN, MK_RBUTTON, At(50, 50));
    overlay->SendSwndMessage(WM_RBUTTONUP, 0, At(50, 50));
    // Both halves of Back go out with the press, so it does not matter where the button is
    // released.
    ASSERT_EQ(queue.messages.size(), 2u) << "back down and up; the right button's release sends nothing";
    for (int i = 0; i < 2; ++i)
    {
        auto* back = dynamic_cast<InjectBackOrScreenOn*>(queue.messages[i].get());
        ASSERT_NE(back, nullptr);
        // The index doubles as the action: 0 is down and comes first, 1 is up.
        EXPECT_EQ(back->action, i);
    }
    kit->Click(host, 20, 30); // focus on the overlay: the wheel goes to the focused control
    // Drops the touches that the click itself queued.
    queue.messages.clear();
    Wheel(10 + 135, 20 + 300, 1);
    Wheel(10 + 135, 20 + 300, -1);
    ASSERT_EQ(queue.messages.size(), 2u);
    // One click of the wheel sends the full range of a signed 16-bit value, 32767 forward and
    // -32768 backward.
    const std::int16_t want[2] = {0x7FFF, -0x8000};
    for (int i = 0; i < 2; ++i)
    {
        auto* s = dynamic_cast<InjectScrollEvent*>(queue.messages[i].get());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->vScroll, want[i]) << (i ? "backward" : "forward");
        // Wheel messages carry screen points, unlike the other mouse messages. If the host's place
        // at (40, 50) were not taken off, x would be (135 + 40) * 4 = 700 instead of 540.
        EXPECT_EQ(s->position.x, 540) << "the wheel's screen point, mapped from the host's client area";
        EXPECT_EQ(s->position.y, 1200);
    }
}

TEST_F(OverlayTest, KeysIncludingTabReachThePhone)
{
    // Keys go to the focused control, so the overlay is clicked first and the touches from that
    // click are dropped.
    kit->Click(host, 20, 30);
    queue.messages.clear();
    for (SDL_Keycode k : {SDLK_a, SDLK_TAB})
    {
        kit->Key(host, k, true);
        kit->Key(host, k, false);
    }
    // In a dialog Tab would normally move the focus on, and the phone would then never see the
    // key.
    EXPECT_TRUE(overlay->IsFocused()) << "Tab stays on the overlay";
    std::vector<std::pair<int, int>> sent;
    for (const auto& m : queue.messages)
        if (auto* k = dynamic_cast<InjectKeyCode*>(m.get()))
            sent.emplace_back(k->action, k->keycode);
    // Each key gives a down (0) and an up (1). 29 and 61 are Android's key codes for A and Tab.
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{0, 29}, {1, 29}, {0, 61}, {1, 61}}));
}

TEST_F(OverlayTest, WithoutAnInterfaceOrAnAreaNothingIsSent)
{
    // Taking the interface away must silence touches, keys and the wheel alike, without upsetting
    // the overlay's own focus handling.
    overlay->SetControlMsg(nullptr);
    kit->Click(host, 10 + 135, 20 + 300);
    EXPECT_TRUE(overlay->IsFocused()) << "the focus still moves";
    kit->Key(host, SDLK_a, true);
    Wheel(10 + 135, 20 + 300, 1);
    EXPECT_TRUE(queue.messages.empty());

    // An overlay squeezed to nothing takes the press and sends nothing.
    overlay->SetControlMsg(&input);
    // One overlay without width and one without height, as each is a divisor of its own in the
    // mapping.
    for (const CRect& empty : {CRect(10, 20, 10, 620), CRect(10, 20, 280, 20)})
    {
        overlay->Move(empty);
        overlay->SendSwndMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(10, 20));
        // The press is remembered although its point cannot be mapped, so the move and the leave
        // that follow take the same path as in a real drag.
        EXPECT_TRUE(overlay->IsPressed());
        overlay->SendSwndMessage(WM_MOUSEMOVE, MK_LBUTTON, At(10, 20));
        // Leaving normally sends an up. Here it only ends the pressed state, since no down went
        // out before it.
        overlay->SendSwndMessage(WM_MOUSELEAVE, 0, 0);
        EXPECT_FALSE(overlay->IsPressed());
    }
    EXPECT_TRUE(queue.messages.empty());
}
