// Pictures of an adopted real window drawn beneath the host's controls (dummy driver: SDL's
// software renderer): the picture where no control lies, the blend under a half-transparent one,
// at every quarter turn; new pictures travel without the canvas; the newest picture wins and
// every picture is released exactly once, also when windows go while a thread hands them over.
#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/RealWndFixture.h"

#include <gtest/gtest.h>

#include <numeric>

#include <thread>

using namespace SOUI;

namespace
{
// Top left, top right, bottom left, bottom right. Four different colours, so no two quarter turns
// can look alike.
const std::array<Rgb, 4> kQuadrants{Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{255, 255, 255}};
const Rgb kCover{255, 255, 0}; // "#ffff0080" over the left half of the picture
constexpr double kCoverAlpha = 128.0 / 255.0;

// A host with a 160×160 real window at (20,20) whose left half lies under a half-transparent
// control.
const wchar_t* const kLayout = L"<SOUI title=\"rw\" width=\"240\" height=\"200\"{extra}><root colorBkgnd=\"#ffffff\">"
                               L"<holewnd name=\"real\" pos=\"20,20\" size=\"160,160\">"
                               L"<window name=\"cover\" pos=\"0,0\" size=\"80,160\" colorBkgnd=\"#ffff0080\"/>"
                               L"</holewnd></root></SOUI>";

// Fills the {extra} slot in the root tag with further attributes, or removes it when there are
// none. The placeholder must stay in kLayout: without it find gives npos and replace throws.
std::wstring Layout(const std::wstring& extra = L"")
{
    std::wstring xml = kLayout;
    xml.replace(xml.find(L"{extra}"), 7, extra);
    return xml;
}

// Straight-alpha mix, rounded to nearest. The yellow cover over blue (0,0,255) gives 255 * 128/255
// = 128 for red and green and 255 * 127/255 = 127 for blue.
Rgb Blend(const Rgb& over, const Rgb& under)
{
    auto mix = [](int o, int u) { return static_cast<int>(o * kCoverAlpha + u * (1 - kCoverAlpha) + 0.5); };
    return Rgb{mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b)};
}

class RealWndComposition : public RealWndFixture
{
protected:
    RealWndComposition() : RealWndFixture(false) {}

    // Overwrites real on each successful call, so a test that builds more than one host must copy
    // the handle if it needs the old one. A failed build leaves real as it was.
    SHostWnd* Build(const std::wstring& xml = Layout())
    {
        SHostWnd* host = kit.Build(xml, 30, 40);
        if (host)
            real = host->FindChildByName<SRealWnd>(L"real")->GetRealHwnd(FALSE);
        return host;
    }
    SdlPresenter* Presenter(SHostWnd* host) { return SdlWindowSystem::Instance().PresenterOf(host->m_hWnd); }
    // Pumps until the presenter has uploaded `uploads` pictures (bounded).
    bool PumpUntilUploads(SHostWnd* host, long uploads)
    {
        // The upload count is cumulative, so callers pass a running total, not the number of new
        // pictures. A missing presenter counts as not there yet.
        return kit.Pump([&] { return Presenter(host) && Presenter(host)->GetStats().videoUploads >= uploads; }, 100000);
    }
    // Reads back what the presenter shows. The width goes out to the caller because RgbAt needs it
    // to find a row; the height is dropped.
    std::vector<Uint32> Shown(SHostWnd* host, int& w)
    {
        std::vector<Uint32> px;
        int h = 0;
        EXPECT_TRUE(Presenter(host)->ReadPixels(px, w, h));
        return px;
    }

    HWND real = nullptr;
};
} // namespace

TEST_F(RealWndComposition, ThePictureShowsWhereNoControlLiesAndBlendsUnderOneAtEveryQuarterTurn)
{
    SHostWnd* host = Build();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(real);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(Presenter(host)->Renderer(), &info);
    EXPECT_STREQ(info.name, "software");
    EXPECT_FALSE(Presenter(host)->Premultiplied()) << "the software renderer refuses the premultiplied blend";
    EXPECT_EQ(SdlWindowSystem::Instance().SdlWindowOf(real), nullptr) << "an adopted window has no SDL window";
    const YuvQuadrants picture(160, 160, kQuadrants);
    // Which source quadrant each screen quadrant (TL, TR, BL, BR) shows after a clockwise turn.
    const struct
    {
        double angle;
        // At 90 degrees the top left shows quadrant 2, the source's bottom left, and the top right
        // shows quadrant 0.
        std::array<int, 4> from;
    } turns[] = {{0, {0, 1, 2, 3}}, {90, {2, 0, 3, 1}}, {180, {3, 2, 1, 0}}, {270, {1, 3, 0, 2}}};
    long uploads = 0;
    for (const auto& t : turns)
    {
        SCOPED_TRACE("angle " + std::to_string(t.angle));
        SdlVideoFrame f = picture.Frame();
        f.target = SDL_Rect{0, 0, 160, 160};
        f.angle = t.angle;
        ASSERT_TRUE(SdlVideoSlot::Submit(real, std::move(f)));
        ASSERT_TRUE(PumpUntilUploads(host, ++uploads));
        int w = 0;
        const std::vector<Uint32> px = Shown(host, w);
        // Quadrant centres in window coordinates. The cover ends at x = 80, so the two at 40 lie
        // under it and the two at 120 are free.
        const int cx[4] = {40, 120, 40, 120}, cy[4] = {40, 40, 120, 120};
        for (int q = 0; q < 4; ++q)
        {
            const Rgb pic = picture.Shown(t.from[q]);
            const Rgb want = cx[q] < 80 ? Blend(kCover, pic) : pic;
            // The window starts at (20,20) in the host, so the first centre is read at host pixel
            // (60,60). The tolerance of 8 leaves room for rounding in the YUV conversion and the
            // blend.
            const Rgb got = RgbAt(px, w, 20 + cx[q], 20 + cy[q]);
            EXPECT_TRUE(Near(got, want, 8)) << "quadrant " << q << ": " << ToString(got) << " want " << ToString(want);
        }
        EXPECT_TRUE(Near(RgbAt(px, w, 5, 5), Rgb{255, 255, 255}, 0)) << "the host's own pixels outside";
        // The window ends at x = 180, so x = 200 is host background to its right.
        EXPECT_TRUE(Near(RgbAt(px, w, 200, 100), Rgb{255, 255, 255}, 0));
    }
}

TEST_F(RealWndComposition, AMovedOrClearedPictureAndATargetInsideTheWindowAreDrawnWhereTheyBelong)
{
    SHostWnd* host = Build();
    ASSERT_NE(host, nullptr);
    const YuvQuadrants picture(64, 64, kQuadrants);
    SdlVideoFrame f = picture.Frame();
    // Spans x 90 to 154 and y 10 to 74 in window coordinates, so the whole picture clears the
    // cover, which ends at x = 80.
    f.target = SDL_Rect{90, 10, 64, 64}; // right of the cover, black around it
    ASSERT_TRUE(SdlVideoSlot::Submit(real, std::move(f)));
    ASSERT_TRUE(PumpUntilUploads(host, 1));
    int w = 0;
    std::vector<Uint32> px = Shown(host, w);
    // Each quadrant is 32 pixels wide here, so an offset of 16 hits the centre of the top left
    // one.
    EXPECT_TRUE(Near(RgbAt(px, w, 20 + 90 + 16, 20 + 10 + 16), picture.Shown(0), 8));
    EXPECT_TRUE(Near(RgbAt(px, w, 20 + 120, 20 + 120), Rgb{0, 0, 0}, 1)) << "the window's place outside the picture";
    // Turned half a turn in place, without a new picture: nothing uploaded.
    ASSERT_TRUE(SdlVideoSlot::Place(real, SDL_Rect{90, 10, 64, 64}, 180));
    // A turn in place adds no upload, so the wait has to go by the number of presents instead.
    const long presents = Presenter(host)->GetStats().presents;
    ASSERT_TRUE(kit.Pump([&] { return Presenter(host)->GetStats().presents > presents; }));
    EXPECT_EQ(Presenter(host)->GetStats().videoUploads, 1);
    px = Shown(host, w);
    // After half a turn the top left shows source quadrant 3, white instead of the red read
    // before.
    EXPECT_TRUE(Near(RgbAt(px, w, 20 + 90 + 16, 20 + 10 + 16), picture.Shown(3), 8));
    // Cleared: black again.
    ASSERT_TRUE(SdlVideoSlot::Clear(real));
    // The count was taken before the turn was seen, and the turn used up at least one present, so
    // the clearing has to wait for one more than that.
    ASSERT_TRUE(kit.Pump([&] { return Presenter(host)->GetStats().presents > presents + 1; }));
    px = Shown(host, w);
    EXPECT_TRUE(Near(RgbAt(px, w, 20 + 90 + 16, 20 + 10 + 16), Rgb{0, 0, 0}, 1));
}

TEST_F(RealWndComposition, ANewPictureAloneUploadsNoCanvas)
{
    for (const wchar_t* extra : {L"", L" translucent=\"1\""})
    {
        SCOPED_TRACE(extra[0] ? "translucent host" : "opaque host");
        SHostWnd* host = Build(Layout(extra));
        ASSERT_NE(host, nullptr);
        const YuvQuadrants picture(160, 160, kQuadrants);
        ASSERT_TRUE(SdlVideoSlot::Submit(real, picture.Frame()));
        ASSERT_TRUE(PumpUntilUploads(host, 1));
        // Lets work left over from building the host finish before the counters are read, so that
        // it is not charged to the pictures below.
        kit.Pump();
        const SdlPresenter::Stats before = Presenter(host)->GetStats();
        for (long i = 1; i <= 3; ++i)
        {
            ASSERT_TRUE(SdlVideoSlot::Submit(real, picture.Frame()));
            // Waiting after each picture keeps a later one from replacing it unseen; otherwise
            // three hand-overs could end in fewer uploads and presents.
            ASSERT_TRUE(PumpUntilUploads(host, before.videoUploads + i));
        }
        const SdlPresenter::Stats after = Presenter(host)->GetStats();
        EXPECT_EQ(after.canvasUploads, before.canvasUploads);
        // Exactly one present for each picture: neither merged nor doubled.
        EXPECT_EQ(after.presents, before.presents + 3);
        // A control that changes travels alone: its own rectangle, not the window.
        kit.Find(L"cover")->SetAttribute(L"colorBkgnd", L"#00ffff80");
        kit.Pump();
        const SDL_Rect up = Presenter(host)->LastUpload();
        // The cover is 80 by 160, or 12800 pixels, against 48000 for the whole 240 by 200 window.
        // The size is checked for the opaque host alone.
        if (!extra[0])
            EXPECT_EQ(up.w * up.h, 80 * 160);
        EXPECT_EQ(Presenter(host)->GetStats().canvasUploads, before.canvasUploads + 1);
        int w = 0;
        const std::vector<Uint32> px = Shown(host, w);
        // This point lies in the top right quadrant beyond the cover, so it must still be green
        // after the cover has been redrawn.
        EXPECT_TRUE(Near(RgbAt(px, w, 20 + 120, 20 + 40), picture.Shown(1), 8)) << "the picture stays";
        // The next round builds a fresh host and sets real again.
        host->DestroyWindow();
    }
}

TEST_F(RealWndComposition, TheNewestPictureWinsAndEachIsReleasedOnce)
{
    SHostWnd* host = Build();
    ASSERT_NE(host, nullptr);
    const YuvQuadrants first(160, 160, kQuadrants);
    const YuvQuadrants last(160, 160, {Rgb{0, 0, 0}, Rgb{0, 0, 0}, Rgb{0, 0, 0}, Rgb{0, 255, 255}});
    // Shared by the frames of this test, so each step can be checked against one running total.
    auto released = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(SdlVideoSlot::Submit(real, first.Frame(released)));
    // Nothing is pumped between these hand-overs, so the first picture is still waiting when the
    // second replaces it. The third then replaces the second, which makes two released before
    // anything is shown.
    ASSERT_TRUE(SdlVideoSlot::Submit(real, first.Frame(released)));
    EXPECT_EQ(*released, 1) << "outrun before it was shown";
    ASSERT_TRUE(SdlVideoSlot::Submit(real, last.Frame(released)));
    EXPECT_EQ(*released, 2);
    ASSERT_TRUE(PumpUntilUploads(host, 1));
    kit.Pump();
    EXPECT_EQ(*released, 3) << "let go once uploaded";
    EXPECT_EQ(Presenter(host)->GetStats().videoUploads, 1) << "only the newest travels";
    const auto& waits = Presenter(host)->GetStats().shownAfterMs;
    // The entries are summed because the one the wait falls into depends on timing; the total is 1
    // whichever it is.
    EXPECT_EQ(std::accumulate(waits.begin(), waits.end(), 0L), 1) << "the wait of the shown picture only";
    int w = 0;
    const std::vector<Uint32> px = Shown(host, w);
    // The bottom right is the one quadrant of the last picture that is not black, and it lies
    // clear of the cover, so cyan here proves which picture won.
    EXPECT_TRUE(Near(RgbAt(px, w, 20 + 120, 20 + 120), last.Shown(3), 8));

    // Refused, and released all the same: no slot, no planes, lines shorter than the picture.
    const struct
    {
        const char* why;
        HWND to;
        // Damages one property of an otherwise valid frame, so a refusal can be put down to that
        // property. The first row changes nothing: there the target is what is wrong.
        void (*spoil)(SdlVideoFrame&);
    } refused[] = {
        {"a window nobody adopted", host->m_hWnd, [](SdlVideoFrame&) {}},
        {"no chroma plane", real, [](SdlVideoFrame& f) { f.planes[2] = nullptr; }},
        {"short luma lines", real, [](SdlVideoFrame& f) { f.pitches[0] = 100; }},
        {"negative pitch", real, [](SdlVideoFrame& f) { f.pitches[1] = -80; }},
        {"no size", real, [](SdlVideoFrame& f) { f.width = 0; }},
        {"a format the kit cannot show", real, [](SdlVideoFrame& f) { f.format = SDL_PIXELFORMAT_INDEX8; }},
    };
    for (const auto& r : refused)
    {
        SdlVideoFrame f = first.Frame(released);
        r.spoil(f);
        const int before = *released;
        EXPECT_FALSE(SdlVideoSlot::Submit(r.to, std::move(f))) << r.why;
        // Submit takes the frame over even when it refuses it, so a caller must not free the
        // planes itself after a false answer.
        EXPECT_EQ(*released, before + 1) << r.why;
    }
    // A picture waiting when the window goes is released with it.
    ASSERT_TRUE(SdlVideoSlot::Submit(real, first.Frame(released)));
    const int before = *released;
    DestroyWindow(real);
    // Checked without pumping: the release happens within DestroyWindow, not at a later turn of
    // the message loop.
    EXPECT_EQ(*released, before + 1);
    EXPECT_FALSE(SdlVideoSlot::Submit(real, first.Frame(released)));
    kit.Pump();
    // One for the picture that was waiting and one for the picture refused because its window was
    // gone.
    EXPECT_EQ(*released, before + 2);
}

TEST_F(RealWndComposition, PicturesHandedFromAThreadWhileTheWindowsGoAreAllReleased)
{
    // Each picture owns its planes; release frees them. ASan finds a use after free or a leak.
    struct Owned
    {
        std::vector<Uint8> y, u, v;
    };
    for (const bool hostFirst : {true, false})
    {
        SCOPED_TRACE(hostFirst ? "host destroyed first" : "real window destroyed first");
        SHostWnd* host = Build();
        ASSERT_NE(host, nullptr);
        // A copy for the thread, because real is a fixture member that the next Build overwrites.
        const HWND target = real;
        // Atomic because the thread counts hand-overs and refusals while this thread reads them,
        // and a release can run on either side, depending on who lets the picture go.
        std::atomic<int> made{0}, released{0}, refused{0};
        std::atomic<bool> stop{false};
        std::thread render(
            [&]
            {
                while (!stop)
                {
                    // Sized for a 64 by 64 IYUV picture: full luma and two chroma planes of half
                    // the width and height. The vectors must stay alive until release runs, since
                    // the frame holds bare pointers into them.
                    auto* planes = new Owned{std::vector<Uint8>(64 * 64, 80), std::vector<Uint8>(32 * 32, 90),
                                             std::vector<Uint8>(32 * 32, 200)};
                    SdlVideoFrame f;
                    f.format = SDL_PIXELFORMAT_IYUV;
                    f.width = f.height = 64;
                    f.planes[0] = planes->y.data();
                    f.planes[1] = planes->u.data();
                    f.planes[2] = planes->v.data();
                    f.pitches[0] = 64;
                    f.pitches[1] = f.pitches[2] = 32;
                    // Takes the planes by value, as the loop variable is gone by the time this may
                    // run, and the counter by reference, which therefore has to outlive the
                    // frames.
                    f.release = [planes, &released]
                    {
                        delete planes;
                        ++released;
                    };
                    // Counted before the hand-over because Submit may release the picture before
                    // it returns; this way released never runs ahead of made.
                    ++made;
                    if (!SdlVideoSlot::Submit(target, std::move(f)))
                        ++refused;
                }
            });
        // Three uploads show that the thread is really delivering before the window is taken away
        // under it.
        ASSERT_TRUE(PumpUntilUploads(host, 3));
        if (hostFirst)
            host->DestroyWindow(); // the control goes, the handler destroys the real window
        else
            DestroyWindow(target);
        ASSERT_FALSE(SdlVideoSlot::HostOf(target)) << "the slot went with the window";
        // Hand-overs after that are refused (and released at once).
        kit.Pump([&] { return refused >= 3; }, 1000000);
        // Joining before the totals are compared fixes made; while the thread runs, a picture
        // could be counted as made but not yet released.
        stop = true;
        render.join();
        // Gives work still queued after the join a chance to run before the totals are compared.
        kit.Pump();
        EXPECT_GE(refused, 3);
        // Equality covers both failures: a lost picture would leave released lower, a double
        // release would push it higher.
        EXPECT_EQ(released, made);
        // In this round the host outlived its real window, so it still has to be taken down here.
        if (!hostFirst)
            host->DestroyWindow();
    }
}
