// The play window on the headless kit, adopted by a mirror window's "playdlg" control through
// the program's real-window handler: pictures pushed into a real FrameSinkVideoCache reach the
// composed mirror window, turned as the user asks, with the size and rotation notices the
// mirror window lays its overlay by; the saved window shows the picture; stopping and
// destroying end the render thread.
#include "windows/mirror/SDlgPlayWnd.h"

#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "platform/soui/controls/SRealWnd.h"
#include "platform/soui/render/IBitmap.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/RenderClock.h"
#include "tests/support/ScratchDir.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "utility/MainWindowRef.h"
#include "windows/main/AppWindowIds.h"
#include "windows/mirror/CSouiRealWndHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

using namespace SOUI;

namespace
{
// A mirror window stand-in: a host that writes down the notices posted to it.
class NoticeHost : public SHostWnd
{
public:
    struct Notice
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Notice& o) const { return msg == o.msg && wParam == o.wParam && lParam == o.lParam; }
    };
    std::vector<Notice> notices;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD id = 0) override
    {
        if (uMsg == UM_VIDEO_SIZE || uMsg == UM_VIDEO_ROTATION || uMsg == WM_CLOSE || uMsg == UM_REALWND_DESTROYED)
        {
            notices.push_back({uMsg, wParam, lParam});
            lResult = 0;
            return TRUE;
        }
        return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id);
    }
    bool Has(const Notice& n) const { return std::find(notices.begin(), notices.end(), n) != notices.end(); }
};

// Colours by their strongest channel, as SDL shows a BT.601 picture of these YUV values.
enum class Hue
{
    Red,
    Green,
    Blue,
    White,
    Black,
    Other
};
struct Yuv
{
    Uint8 y, u, v;
};
constexpr Yuv kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kWhite{235, 128, 128};

Hue HueOf(Uint32 argb)
{
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (r > 200 && g > 200 && b > 200)
        return Hue::White;
    if (r < 40 && g < 40 && b < 40)
        return Hue::Black;
    if (r > 180 && g < 80 && b < 80)
        return Hue::Red;
    if (g > 180 && r < 80 && b < 80)
        return Hue::Green;
    if (b > 180 && r < 80 && g < 80)
        return Hue::Blue;
    return Hue::Other;
}

const char* Name(Hue h)
{
    static const char* names[] = {"red", "green", "blue", "white", "black", "other"};
    return names[static_cast<int>(h)];
}

// A decoded picture as the decoder gives it: YUV 4:2:0, its quadrants (TL, TR, BL, BR) red,
// green, blue and white.
AVFrame* QuadrantPicture(int width, int height)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_SMPTE170M;
    if (av_frame_get_buffer(f, 0) < 0)
        av_frame_free(&f);
    if (!f)
        return nullptr;
    const Yuv q[4] = {kRed, kGreen, kBlue, kWhite};
    auto at = [&](int x, int y, int w, int h) { return q[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f->data[0][y * f->linesize[0] + x] = at(x, y, width, height).y;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
        {
            f->data[1][y * f->linesize[1] + x] = at(x, y, cw, ch).u;
            f->data[2][y * f->linesize[2] + x] = at(x, y, cw, ch).v;
        }
    return f;
}

// The same quadrants in a format the renderer has no texture format for (full-resolution chroma).
AVFrame* QuadrantPicture444(int width, int height)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV444P;
    f->width = width;
    f->height = height;
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_SMPTE170M;
    if (av_frame_get_buffer(f, 0) < 0)
        av_frame_free(&f);
    if (!f)
        return nullptr;
    const Yuv q[4] = {kRed, kGreen, kBlue, kWhite};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const Yuv& c = q[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            f->data[0][y * f->linesize[0] + x] = c.y;
            f->data[1][y * f->linesize[1] + x] = c.u;
            f->data[2][y * f->linesize[2] + x] = c.v;
        }
    return f;
}

class PlayWndTest : public DialogKitTest
{
protected:
    PlayWndTest() { manualClock = false; } // the render thread keeps real time

    void SetUp() override
    {
        DialogKitTest::SetUp();
        if (HasFatalFailure())
            return;
        RegisterProgramClassesAfterWebEngine(); // "realwnd2", "ctrlcontrol"
        handler.Attach(new CSouiRealWndHandler);
        app->SetRealWndHandler(handler);
        ASSERT_TRUE(cache.Open(nullptr));
    }
    void TearDown() override
    {
        if (play && play->m_hWnd)
            play->DestroyWindow(); // deletes it
        play = nullptr;
        if (frame && frame->m_hWnd)
            frame->DestroyWindow();
        frame.reset();
        MainWindowRef::Set(nullptr);
        if (app)
            app->SetRealWndHandler(nullptr);
        DialogKitTest::TearDown();
    }

    // A mirror window of width x height whose "real_phone" shows the play window.
    void OpenPair(int width, int height, const wchar_t* wndClass = L"playdlg", bool registerPair = true)
    {
        OpenPairInto(play, frame, real, width, height, wndClass, registerPair);
    }
    void OpenPairInto(SDlgPlayWnd*& play, std::unique_ptr<NoticeHost>& frame, SRealWnd*& real, int width, int height,
                      const wchar_t* wndClass = L"playdlg", bool registerPair = true)
    {
        play = new SDlgPlayWnd(false);
        ASSERT_TRUE(play->Create(nullptr));
        frame = std::make_unique<NoticeHost>();
        const std::wstring xml = L"<SOUI width=\"" + std::to_wstring(width) + L"\" height=\"" +
                                 std::to_wstring(height) +
                                 L"\"><root colorBkgnd=\"#336699\"><realwnd2 name=\"real_phone\" pos=\"0,0,-0,-0\" "
                                 L"wndclass=\"" +
                                 wndClass + L"\" setparent=\"1\" show=\"0\"/></root></SOUI>";
        SXmlDoc doc;
        ASSERT_TRUE(doc.LoadString(xml));
        ASSERT_TRUE(frame->InitFromXml(doc.Root()));
        ASSERT_TRUE(frame->CreateEx(play->m_hWnd, WS_POPUP, 0, 20, 30, 0, 0));
        if (registerPair)
            handler->RegisterPlayWnd(frame->m_hWnd, play);
        ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
        real = frame->FindChildByName<SRealWnd>(L"real_phone");
        ASSERT_NE(real, nullptr);
        real->SetVisible(TRUE);
        frame->GetRoot()->UpdateLayout(); // the kit lays a newly shown control out on the next layout
        kit->Pump();
    }

    // Serves the loop until done holds; false after a generous bound (a failure, never a pace).
    bool PumpUntil(const std::function<bool()>& done)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            int code = 0;
            SMessageLoop::PumpPending(&code);
            MSG probe;
            if (!done() && !PeekMessageW(&probe, nullptr, 0, 0, PM_NOREMOVE))
                SdlEventPump::ForThisThread().Wait(50);
        }
        return true;
    }

    SdlPresenter* Presenter() { return SdlWindowSystem::Instance().PresenterOf(frame->m_hWnd); }
    long Presents() { return Presenter() ? Presenter()->GetStats().presents : 0; }

    // The composed mirror window's pixel at a client point.
    Hue ShownAt(int x, int y)
    {
        std::vector<Uint32> px;
        int w = 0, h = 0;
        if (!Presenter() || !Presenter()->ReadPixels(px, w, h) || x >= w || y >= h)
            return Hue::Other;
        return HueOf(px[static_cast<size_t>(y) * w + x]);
    }
    void ExpectQuadrants(const CRect& r, const Hue (&want)[4])
    {
        const int xs[2] = {r.left + r.Width() / 4, r.left + r.Width() * 3 / 4};
        const int ys[2] = {r.top + r.Height() / 4, r.top + r.Height() * 3 / 4};
        for (int q = 0; q < 4; ++q)
        {
            const Hue got = ShownAt(xs[q % 2], ys[q / 2]);
            EXPECT_EQ(got, want[q]) << "quadrant " << q << ": " << Name(got) << " want " << Name(want[q]);
        }
    }
    void Push(int width, int height)
    {
        AVFrame* f = QuadrantPicture(width, height);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(cache.Push(f));
        av_frame_free(&f);
    }
    bool Notified(const NoticeHost::Notice& n)
    {
        return PumpUntil([&] { return frame->Has(n); });
    }
    // The render thread's cycles follow a clock moved by hand, one millisecond at a time, each
    // step waited out and its hand-over presented: pictures shown are counted, never timed.
    struct ManualRenderClock
    {
        ManualRenderClock() { RenderClock::UseManual(); }
        ~ManualRenderClock() { RenderClock::UseSteady(); }
    };
    void Settle()
    {
        ASSERT_TRUE(RenderClock::WaitForSleepers(1));
        kit->Pump();
    }
    // ms steps, at(t) run before the step from t.
    void Step(int ms, const std::function<void(int)>& at = {})
    {
        for (int t = 0; t < ms; ++t)
        {
            if (at)
                at(t);
            RenderClock::Advance(1);
            ASSERT_NO_FATAL_FAILURE(Settle());
        }
    }

    CAutoRefPtr<CSouiRealWndHandler> handler;
    FrameSinkVideoCache cache;
    SDlgPlayWnd* play = nullptr;
    std::unique_ptr<NoticeHost> frame;
    SRealWnd* real = nullptr;
};
} // namespace

TEST_F(PlayWndTest, PicturesAreComposedTurnedAndAnnouncedAndANewSizeUndoesTheTurn)
{
    ASSERT_NO_FATAL_FAILURE(OpenPair(1000, 500));
    ASSERT_EQ(real->GetUserData(), reinterpret_cast<ULONG_PTR>(play));
    EXPECT_EQ(play->GetOwnerWnd(), frame->m_hWnd) << "WM_INITDIALOG gave the play window its owner";
    play->SetFillWindow(false);
    play->SetFrameRate(60);
    // Started from another thread, as the connection does: the UI thread serves its send.
    auto started = std::async(std::launch::async, [&] { return play->StartRender(&cache); });
    ASSERT_TRUE(PumpUntil([&] { return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(play->IsRendering());

    Push(1080, 2400);
    ASSERT_TRUE(Notified({UM_VIDEO_SIZE, 1080, 2400}));
    ASSERT_TRUE(Notified({UM_VIDEO_ROTATION, 0, 0}));
    EXPECT_EQ(play->GetDisplayRect(), CRect(387, 0, 612, 500));
    ASSERT_TRUE(PumpUntil([&] { return Presenter() && Presenter()->GetStats().videoUploads >= 1; }));
    ExpectQuadrants(CRect(387, 0, 612, 500), {Hue::Red, Hue::Green, Hue::Blue, Hue::White});
    // The kit draws on the CPU here: the picture comes at the size it is shown, not at its own.
    ASSERT_TRUE(Presenter()->DrawsOnCpu());
    EXPECT_EQ(Presenter()->GetStats().videoPixels, 225 * 500);
    EXPECT_EQ(ShownAt(100, 250), Hue::Black) << "the window's place beside the fitted picture";

    // Three counter-clockwise quarter turns: one clockwise. The wide turned picture is fitted in
    // the window and announced exchanged.
    long presents = Presents();
    play->Rotate();
    play->Rotate();
    play->Rotate();
    EXPECT_EQ(play->GetRotation(), 1);
    ASSERT_TRUE(Notified({UM_VIDEO_SIZE, 2400, 1080}));
    ASSERT_TRUE(Notified({UM_VIDEO_ROTATION, 0, 1}));
    EXPECT_EQ(play->GetDisplayRect(), CRect(0, 25, 1000, 475));
    ASSERT_TRUE(PumpUntil([&] { return Presents() > presents; }));
    ExpectQuadrants(CRect(0, 25, 1000, 475), {Hue::Blue, Hue::Red, Hue::White, Hue::Green});
    EXPECT_EQ(Presenter()->GetStats().videoPixels, 225 * 500 + 450 * 1000)
        << "a turn hands the picture shown over again, at the size it is shown at now";

    // The automation's save shows what the screen shows, picture included.
    ScratchDir dir;
    const std::string png = (dir.Path() / "frame.png").string();
    ASSERT_EQ(frame->SaveAsPng(S_CA2W(png)), S_OK);
    CAutoRefPtr<IBitmap> saved;
    ASSERT_EQ(SUiContext::Get().RenderFactory()->LoadBitmapFromFile(&saved, S_CA2W(png)), S_OK);
    ASSERT_EQ(saved->Width(), 1000u);
    auto savedHue = [&](int x, int y)
    {
        const COLORREF c = saved->GetPixel(x, y); // kit colour: red in the low byte
        EXPECT_EQ(c >> 24, 0xFFu) << "opaque, as on the screen";
        return HueOf(0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    };
    EXPECT_EQ(savedHue(750, 137), Hue::Red) << "the picture's top-left quadrant, turned to the top right";
    EXPECT_EQ(savedHue(250, 137), Hue::Blue) << "its bottom-left quadrant, turned to the top left";

    // The device turned: a picture of a new size cancels the user's turn.
    const size_t seen = frame->notices.size();
    Push(2400, 1080);
    ASSERT_TRUE(PumpUntil([&] { return frame->notices.size() >= seen + 2; }));
    const std::vector<NoticeHost::Notice> after(frame->notices.begin() + seen, frame->notices.end());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], (NoticeHost::Notice{UM_VIDEO_SIZE, 2400, 1080}));
    EXPECT_EQ(after[1], (NoticeHost::Notice{UM_VIDEO_ROTATION, 0, 0}));
    EXPECT_EQ(play->GetRotation(), 0);
    EXPECT_EQ(play->GetDisplayRect(), CRect(0, 25, 1000, 475));
    ASSERT_TRUE(PumpUntil([&] { return Presenter()->GetStats().videoUploads >= 3; }));
    kit->Pump();
    ExpectQuadrants(CRect(0, 25, 1000, 475), {Hue::Red, Hue::Green, Hue::Blue, Hue::White});

    play->StopRender();
    EXPECT_FALSE(play->IsRendering());
    kit->Pump();
    EXPECT_EQ(ShownAt(500, 250), Hue::Black) << "stopped: the picture is gone";
}

TEST_F(PlayWndTest, TheRateSetWhileRenderingIsTheRateOfPicturesShown)
{
    ASSERT_NO_FATAL_FAILURE(OpenPair(120, 200));
    AVFrame* picture = QuadrantPicture(60, 100);
    ASSERT_NE(picture, nullptr);
    ManualRenderClock manual;
    const struct
    {
        int setting; // frames per second, -1 unlimited
        int phoneFps;
        int shownLow, shownHigh;
    } rows[] = {{60, 60, 60, 60}, {30, 60, 29, 32}, {-1, 60, 60, 60}, {-1, 90, 90, 90}};
    // At 30 a second the first two pictures may both be shown (one take ahead of the rate at most).
    for (const auto& r : rows)
    {
        SCOPED_TRACE("setting " + std::to_string(r.setting) + ", phone at " + std::to_string(r.phoneFps) + " fps");
        play->StartRender(&cache);
        // As the pages do: the setting comes once the mirror has started, the thread running.
        ASSERT_TRUE(RenderClock::WaitForSleepers(1));
        play->SetFrameRate(r.setting);
        ASSERT_NO_FATAL_FAILURE(Step(50));
        const long before = Presenter()->GetStats().videoUploads;
        int delivered = 0;
        ASSERT_NO_FATAL_FAILURE(Step(1000,
                                     [&](int t)
                                     {
                                         while (delivered * 1000 / r.phoneFps <= t)
                                         {
                                             ASSERT_TRUE(cache.Push(picture));
                                             ++delivered;
                                         }
                                     }));
        ASSERT_NO_FATAL_FAILURE(Step(50)); // the last one's cycle
        const long shown = Presenter()->GetStats().videoUploads - before;
        EXPECT_GE(shown, r.shownLow) << "shown " << shown << " of " << delivered << " delivered";
        EXPECT_LE(shown, r.shownHigh) << "shown " << shown << " of " << delivered << " delivered";
        play->StopRender();
    }
    av_frame_free(&picture);
}

TEST_F(PlayWndTest, APictureCloseBehindALateOneIsShownBeforeThePeriodEndsButNeverAheadOfTheRate)
{
    ASSERT_NO_FATAL_FAILURE(OpenPair(120, 200));
    AVFrame* picture = QuadrantPicture(60, 100);
    ASSERT_NE(picture, nullptr);
    ManualRenderClock manual;
    auto wait = [&](int ms) { Step(ms); };
    auto push = [&]
    {
        ASSERT_TRUE(cache.Push(picture));
        ASSERT_NO_FATAL_FAILURE(Settle());
    };
    // At 60 a second (a period of 16 ms), after a second of the phone keeping to it.
    auto steadyPhone = [&]
    {
        play->StartRender(&cache);
        ASSERT_TRUE(RenderClock::WaitForSleepers(1));
        play->SetFrameRate(60);
        int delivered = 0;
        ASSERT_NO_FATAL_FAILURE(Step(1000,
                                     [&](int t)
                                     {
                                         for (; delivered * 1000 / 60 <= t; ++delivered)
                                             ASSERT_TRUE(cache.Push(picture));
                                     }));
    };
    long mark = 0;
    auto shown = [&] { return Presenter()->GetStats().videoUploads - mark; };

    // A picture 24 ms late, then one 9 ms behind it (a busy machine decodes them so): the second
    // is shown as it comes, not when the period since the first is over. A third 1 ms behind the
    // second waits for half a period after it; a fourth right behind that, for the rate's place.
    ASSERT_NO_FATAL_FAILURE(steadyPhone());
    ASSERT_NO_FATAL_FAILURE(wait(24));
    ASSERT_NO_FATAL_FAILURE(push());
    mark = Presenter()->GetStats().videoUploads;
    ASSERT_NO_FATAL_FAILURE(wait(9));
    ASSERT_NO_FATAL_FAILURE(push());
    EXPECT_EQ(shown(), 1) << "the one 9 ms behind the late one";
    ASSERT_NO_FATAL_FAILURE(wait(1));
    ASSERT_NO_FATAL_FAILURE(push());
    ASSERT_NO_FATAL_FAILURE(wait(6));
    EXPECT_EQ(shown(), 1) << "a third within half a period of the second";
    ASSERT_NO_FATAL_FAILURE(wait(1));
    EXPECT_EQ(shown(), 2) << "the third, half a period after the second";
    ASSERT_NO_FATAL_FAILURE(wait(1));
    ASSERT_NO_FATAL_FAILURE(push());
    ASSERT_NO_FATAL_FAILURE(wait(13));
    EXPECT_EQ(shown(), 2) << "a fourth ahead of the rate";
    ASSERT_NO_FATAL_FAILURE(wait(1));
    EXPECT_EQ(shown(), 3) << "the fourth, at the rate's place";
    play->StopRender();

    // A window whose decoder got ahead of it (a picture replaced before it was taken) looks once
    // a period again: a picture 9 ms behind the take waits until the period is over.
    ASSERT_NO_FATAL_FAILURE(steadyPhone());
    ASSERT_NO_FATAL_FAILURE(wait(24));
    ASSERT_NO_FATAL_FAILURE(push());
    mark = Presenter()->GetStats().videoUploads;
    ASSERT_NO_FATAL_FAILURE(wait(2));
    ASSERT_TRUE(cache.Push(picture));
    ASSERT_NO_FATAL_FAILURE(push());
    ASSERT_NO_FATAL_FAILURE(wait(6));
    EXPECT_EQ(shown(), 1) << "the second of the two, half a period after the late one";
    ASSERT_NO_FATAL_FAILURE(wait(9));
    ASSERT_NO_FATAL_FAILURE(push());
    ASSERT_NO_FATAL_FAILURE(wait(6));
    EXPECT_EQ(shown(), 1) << "behind, yet taken before the period was over";
    ASSERT_NO_FATAL_FAILURE(wait(1));
    EXPECT_EQ(shown(), 2) << "behind, and not taken when the period was over";
    play->StopRender();
    av_frame_free(&picture);
}

TEST_F(PlayWndTest, FilledPicturesCoverTheWindowAtEveryTurn)
{
    ASSERT_NO_FATAL_FAILURE(OpenPair(400, 300));
    play->StartRender(&cache);
    Push(200, 400);
    ASSERT_TRUE(Notified({UM_VIDEO_ROTATION, 0, 0}));
    ASSERT_TRUE(PumpUntil([&] { return Presenter() && Presenter()->GetStats().videoUploads >= 1; }));
    kit->Pump();
    const struct
    {
        int rotation;
        Hue want[4];
    } turns[] = {
        {0, {Hue::Red, Hue::Green, Hue::Blue, Hue::White}},
        {3, {Hue::Green, Hue::White, Hue::Red, Hue::Blue}},
        {2, {Hue::White, Hue::Blue, Hue::Green, Hue::Red}},
        {1, {Hue::Blue, Hue::Red, Hue::White, Hue::Green}},
        {0, {Hue::Red, Hue::Green, Hue::Blue, Hue::White}},
    };
    for (const auto& t : turns)
    {
        SCOPED_TRACE("rotation " + std::to_string(t.rotation));
        if (play->GetRotation() != t.rotation)
        {
            const long presents = Presents();
            play->Rotate();
            ASSERT_EQ(play->GetRotation(), t.rotation);
            ASSERT_TRUE(Notified({UM_VIDEO_ROTATION, 0, static_cast<LPARAM>(t.rotation)}));
            ASSERT_TRUE(PumpUntil([&] { return Presents() > presents; }));
        }
        ExpectQuadrants(CRect(0, 0, 400, 300), t.want);
    }
}

TEST_F(PlayWndTest, StoppingAndDestroyingEndTheThreadAndTheWindowNeverClosesItself)
{
    ASSERT_NO_FATAL_FAILURE(OpenPair(320, 240));
    play->StopRender(); // nothing running: nothing happens
    play->StartRender(&cache);
    ASSERT_TRUE(play->IsRendering());
    play->StartRender(nullptr); // a restart replaces the thread
    ASSERT_TRUE(play->IsRendering());
    Push(64, 64);
    kit->Pump();

    // Closing the play window closes the mirror window instead; a maximise is undone.
    SendMessageW(play->m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame->Has({WM_CLOSE, 0, 0}); }));
    EXPECT_TRUE(IsWindow(play->m_hWnd));
    ShowWindow(play->m_hWnd, SW_MAXIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return !IsZoomed(play->m_hWnd); }));

    play->StartRender(&cache);
    // Destroyed while rendering: the thread is joined on the UI thread and the object goes.
    play->DestroyWindow();
    play = nullptr;
    Push(64, 64);
    AVFrame* left = cache.TakeFrame();
    EXPECT_NE(left, nullptr) << "nothing takes pictures after the window went";
    av_frame_free(&left);
}

TEST_F(PlayWndTest, OnlyARegisteredPlayWindowIsHandedToAPlaydlgControl)
{
    const struct
    {
        const wchar_t* wndClass;
        bool registered;
        bool gets;
    } rows[] = {{L"playdlg", true, true}, {L"playdlg", false, false}, {L"otherdlg", true, false}, {L"PlayDlg", true, false}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(std::string(S_CW2A(r.wndClass)) + (r.registered ? " registered" : " unregistered"));
        ASSERT_NO_FATAL_FAILURE(OpenPair(200, 100, r.wndClass, r.registered));
        EXPECT_EQ(real->GetRealHwnd(FALSE) == play->m_hWnd, r.gets);
        EXPECT_EQ(real->GetUserData() != 0, r.gets);
        EXPECT_EQ(play->GetOwnerWnd() == frame->m_hWnd, r.gets);
        // The control goes with the mirror window: the main window hears it for a play window.
        NoticeHost main;
        SXmlDoc doc;
        ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"10\" height=\"10\"><root/></SOUI>"));
        ASSERT_TRUE(main.InitFromXml(doc.Root()));
        ASSERT_TRUE(main.CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
        MainWindowRef::Set(main.m_hWnd);
        const HWND frameHwnd = frame->m_hWnd;
        frame->DestroyWindow();
        frame.reset();
        kit->Pump();
        EXPECT_EQ(main.Has({UM_REALWND_DESTROYED, reinterpret_cast<WPARAM>(frameHwnd), 0}), r.gets);
        handler->UnregisterPlayWnd(frameHwnd);
        EXPECT_EQ(handler->PlayWndOf(frameHwnd), nullptr);
        MainWindowRef::Set(nullptr);
        main.DestroyWindow();
        play->DestroyWindow();
        play = nullptr;
    }
}

TEST_F(PlayWndTest, EachPlayWindowHearsItsOwnResizeAlsoBesideAStoppedOne)
{
    ASSERT_NO_FATAL_FAILURE(OpenPair(400, 300));
    SDlgPlayWnd* second = nullptr;
    std::unique_ptr<NoticeHost> secondFrame;
    SRealWnd* secondReal = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenPairInto(second, secondFrame, secondReal, 400, 300));
    FrameSinkVideoCache secondCache;
    ASSERT_TRUE(secondCache.Open(nullptr));
    play->StartRender(&cache);
    second->StartRender(&secondCache);
    Push(100, 200);
    AVFrame* f = QuadrantPicture(100, 200);
    ASSERT_TRUE(secondCache.Push(f));
    av_frame_free(&f);
    ASSERT_TRUE(Notified({UM_VIDEO_ROTATION, 0, 0}));
    ASSERT_TRUE(PumpUntil([&] { return secondFrame->Has({UM_VIDEO_ROTATION, 0, 0}); }));
    EXPECT_EQ(second->GetDisplayRect(), CRect(125, 0, 275, 300));

    // The first stops and is resized: its window events wait in its own mailbox, where they
    // hold nobody up. The second, resized, places its picture anew and says so.
    play->StopRender();
    SetWindowPos(frame->m_hWnd, nullptr, 0, 0, 300, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const size_t seen = secondFrame->notices.size();
    SetWindowPos(secondFrame->m_hWnd, nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return secondFrame->notices.size() > seen; }));
    EXPECT_EQ(secondFrame->notices.back(), (NoticeHost::Notice{UM_VIDEO_ROTATION, 0, 0}));
    EXPECT_EQ(second->GetDisplayRect(), CRect(225, 0, 375, 300));

    second->StopRender();
    secondFrame->DestroyWindow();
    second->DestroyWindow();
}

TEST_F(PlayWndTest, PicturesStoredBottomUpOrInAnUnlistedFormatAreShownAsStored)
{
    ASSERT_NO_FATAL_FAILURE(OpenPair(200, 400));
    play->StartRender(&cache);

    // Lines running upwards in memory (negative line sizes): the picture as it is meant, here
    // the quadrant picture upside down.
    AVFrame* topDown = QuadrantPicture(200, 400);
    ASSERT_NE(topDown, nullptr);
    AVFrame* bottomUp = av_frame_alloc();
    ASSERT_EQ(av_frame_ref(bottomUp, topDown), 0);
    for (int i = 0; i < 3; ++i)
    {
        const int lines = i == 0 ? 400 : 200;
        bottomUp->data[i] += static_cast<ptrdiff_t>(bottomUp->linesize[i]) * (lines - 1);
        bottomUp->linesize[i] = -bottomUp->linesize[i];
    }
    ASSERT_TRUE(cache.Push(bottomUp));
    av_frame_free(&bottomUp);
    av_frame_free(&topDown);
    ASSERT_TRUE(PumpUntil([&] { return Presenter() && Presenter()->GetStats().videoUploads >= 1; }));
    kit->Pump();
    ExpectQuadrants(CRect(0, 0, 200, 400), {Hue::Blue, Hue::White, Hue::Red, Hue::Green});

    // No texture format of its own: converted, colours kept.
    AVFrame* full = QuadrantPicture444(200, 400);
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(cache.Push(full));
    av_frame_free(&full);
    ASSERT_TRUE(PumpUntil([&] { return Presenter()->GetStats().videoUploads >= 2; }));
    kit->Pump();
    ExpectQuadrants(CRect(0, 0, 200, 400), {Hue::Red, Hue::Green, Hue::Blue, Hue::White});
}
