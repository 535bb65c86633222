// Pictures of a real window beneath a half-transparent control as X shows them on a private
// Xvfb, through SDL's opengl renderer when it is named (premultiplied blend, YUV drawn by the
// renderer) and through the renderer the kit chooses there (Xvfb's GL rasterises on the CPU:
// SDL's software renderer, straight alpha, YUV converted when uploaded): the picture where no
// control lies, the blend under the control, at every quarter turn. The screenshots stay under
// build/gui-shots/ for a person to look at.
#include "platform/soui/core/SApplication.h"
#include "platform/soui/sdl/SdlVideoSlot.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/support/KitFixture.h"
#include "tests/support/RealWndRig.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace SOUI;

namespace
{
Rgb ShotAt(const XScreenshot& s, int x, int y)
{
    const std::uint32_t p = s.At(x, y);
    return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

// The kit on a 400x300 Xvfb with hole windows for the pictures; the parameter names the render
// driver ("" : the kit chooses).
class RealWndCompositionGui : public ::testing::TestWithParam<const char*>
{
protected:
    bool Named() const { return *GetParam() != '\0'; }
    void SetUp() override
    {
        ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, GetParam());
        kit = std::make_unique<KitFixture>(false);
        ASSERT_TRUE(kit->Started());
        RegisterRealWndClasses();
        app = std::make_unique<SApplication>();
        handler = MakeHandler();
        app->SetRealWndHandler(handler);
    }
    void TearDown() override
    {
        if (app)
            app->SetRealWndHandler(nullptr);
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    }

    XvfbServer x{400, 300};
    std::unique_ptr<KitFixture> kit;
    std::unique_ptr<SApplication> app;
    CAutoRefPtr<FakeRealWndHandler> handler;
};
} // namespace

TEST_P(RealWndCompositionGui, ShowsThePictureAndTheBlendAtEveryQuarterTurn)
{
    const int left = 30, top = 40;
    SHostWnd* host =
        kit->Build(L"<SOUI title=\"rw\" width=\"240\" height=\"200\"><root colorBkgnd=\"#ffffff\">"
                   L"<holewnd name=\"real\" pos=\"20,20\" size=\"160,160\">"
                   L"<window name=\"cover\" pos=\"0,0\" size=\"80,160\" colorBkgnd=\"#ffff0080\"/>"
                   L"</holewnd></root></SOUI>",
                   left, top);
    ASSERT_NE(host, nullptr);
    HWND real = host->FindChildByName<SRealWnd>(L"real")->GetRealHwnd(FALSE);
    ASSERT_TRUE(real);
    SdlPresenter* presenter = SdlWindowSystem::Instance().PresenterOf(host->m_hWnd);
    ASSERT_NE(presenter, nullptr);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(presenter->Renderer(), &info);
    EXPECT_STREQ(info.name, Named() ? "opengl" : "software")
        << "Xvfb's GL rasterises on the CPU, where SDL's own blits cost less";
    EXPECT_EQ(presenter->Premultiplied(), Named()) << "opengl takes the premultiplied blend, software does not";
    EXPECT_TRUE(presenter->DrawsOnCpu()) << "Xvfb has no GPU";

    const YuvQuadrants picture(160, 160, {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{255, 255, 255}});
    const double a = 128.0 / 255.0;
    auto blend = [&](const Rgb& u)
    {
        auto mix = [&](int o, int v) { return static_cast<int>(o * a + v * (1 - a) + 0.5); };
        return Rgb{mix(255, u.r), mix(255, u.g), mix(0, u.b)};
    };
    const struct
    {
        int angle;
        std::array<int, 4> from; // the source quadrant each screen quadrant shows
    } turns[] = {{0, {0, 1, 2, 3}}, {90, {2, 0, 3, 1}}, {180, {3, 2, 1, 0}}, {270, {1, 3, 0, 2}}};
    long uploads = 0;
    for (const auto& t : turns)
    {
        SCOPED_TRACE("angle " + std::to_string(t.angle));
        SdlVideoFrame f = picture.Frame();
        f.angle = t.angle;
        ASSERT_TRUE(SdlVideoSlot::Submit(real, std::move(f)));
        ++uploads;
        ASSERT_TRUE(kit->Pump([&] { return presenter->GetStats().videoUploads >= uploads; }, 100000));
        const int cx[4] = {40, 120, 40, 120}, cy[4] = {40, 40, 120, 120};
        Rgb want[4];
        for (int q = 0; q < 4; ++q)
            want[q] = cx[q] < 80 ? blend(picture.Shown(t.from[q])) : picture.Shown(t.from[q]);
        // X shows what was presented once it has handled the requests: look until it does.
        XScreenshot shot;
        auto at = [&](int q) { return ShotAt(shot, left + 20 + cx[q], top + 20 + cy[q]); };
        shot.TakeWhen(
            x.Display(), [&] { kit->Pump(); },
            [&](const XScreenshot&) { return Near(at(0), want[0], 10) && Near(at(3), want[3], 10); });
        ASSERT_GT(shot.width, 0) << "X could not be read";
        EXPECT_TRUE(
            shot.SavePng(XScreenshot::KeptPath("realwnd-composition-" + std::to_string(t.angle) + ".png")));
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(Near(at(q), want[q], 10)) << "quadrant " << q << ": " << ToString(at(q)) << " want "
                                                  << ToString(want[q]);
        EXPECT_TRUE(Near(ShotAt(shot, left + 5, top + 5), Rgb{255, 255, 255}, 0)) << "the host's own pixels";
        EXPECT_TRUE(Near(ShotAt(shot, left + 300, top + 5), Rgb{0, 0, 0}, 0)) << "the bare screen";
    }
}

TEST_P(RealWndCompositionGui, EachPictureIsDrawnWithItsOwnYuvMode)
{
    // The mode is process-wide in SDL, read when a texture is made (opengl) or filled (software):
    // two pictures of the same YUV values, one full range and one BT.601, in one present.
    const int left = 20, top = 20;
    SHostWnd* host =
        kit->Build(L"<SOUI title=\"modes\" width=\"200\" height=\"100\"><root colorBkgnd=\"#ffffff\">"
                   L"<holewnd name=\"bt601\" pos=\"10,10\" size=\"80,80\"/>"
                   L"<holewnd name=\"jpeg\" pos=\"110,10\" size=\"80,80\"/></root></SOUI>",
                   left, top);
    ASSERT_NE(host, nullptr);
    SdlPresenter* presenter = SdlWindowSystem::Instance().PresenterOf(host->m_hWnd);
    ASSERT_NE(presenter, nullptr);
    const std::vector<Uint8> y(64 * 64, 128), u(32 * 32, 64), v(32 * 32, 200);
    auto frame = [&](SDL_YUV_CONVERSION_MODE mode)
    {
        SdlVideoFrame f;
        f.format = SDL_PIXELFORMAT_IYUV;
        f.width = f.height = 64;
        f.planes[0] = y.data();
        f.planes[1] = u.data();
        f.planes[2] = v.data();
        f.pitches[0] = 64;
        f.pitches[1] = f.pitches[2] = 32;
        f.yuvMode = mode;
        return f;
    };
    HWND first = host->FindChildByName<SRealWnd>(L"bt601")->GetRealHwnd(FALSE);
    HWND second = host->FindChildByName<SRealWnd>(L"jpeg")->GetRealHwnd(FALSE);
    // The windows start with the other mode: a later picture's own mode counts, not the first's.
    ASSERT_TRUE(SdlVideoSlot::Submit(first, frame(SDL_YUV_CONVERSION_JPEG)));
    ASSERT_TRUE(SdlVideoSlot::Submit(second, frame(SDL_YUV_CONVERSION_BT601)));
    ASSERT_TRUE(kit->Pump([&] { return presenter->GetStats().videoUploads >= 2; }, 100000));
    ASSERT_TRUE(SdlVideoSlot::Submit(first, frame(SDL_YUV_CONVERSION_BT601)));
    ASSERT_TRUE(SdlVideoSlot::Submit(second, frame(SDL_YUV_CONVERSION_JPEG)));
    ASSERT_TRUE(kit->Pump([&] { return presenter->GetStats().videoUploads >= 4; }, 100000));
    const double yy = 128, uu = 64 - 128.0, vv = 200 - 128.0;
    auto clamp = [](double c) { return std::max(0, std::min(255, static_cast<int>(c + 0.5))); };
    const Rgb jpeg{clamp(yy + 1.402 * vv), clamp(yy - 0.344136 * uu - 0.714136 * vv), clamp(yy + 1.772 * uu)};
    const double ys = 1.1644 * (yy - 16);
    const Rgb bt601{clamp(ys + 1.596 * vv), clamp(ys - 0.3918 * uu - 0.813 * vv), clamp(ys + 2.0172 * uu)};
    ASSERT_FALSE(Near(jpeg, bt601, 12)) << "the two modes must tell apart";
    XScreenshot shot;
    const CPoint a(left + 50, top + 50), b(left + 150, top + 50);
    shot.TakeWhen(
        x.Display(), [&] { kit->Pump(); },
        [&](const XScreenshot& s)
        {
            return !Near(ShotAt(s, a.x, a.y), Rgb{255, 255, 255}, 0) &&
                   !Near(ShotAt(s, b.x, b.y), Rgb{255, 255, 255}, 0);
        });
    ASSERT_GT(shot.width, 0) << "X could not be read";
    EXPECT_TRUE(shot.SavePng(XScreenshot::KeptPath("realwnd-yuv-modes.png")));
    EXPECT_TRUE(Near(ShotAt(shot, a.x, a.y), bt601, 6)) << ToString(ShotAt(shot, a.x, a.y)) << " want " << ToString(bt601);
    EXPECT_TRUE(Near(ShotAt(shot, b.x, b.y), jpeg, 6))
        << ToString(ShotAt(shot, b.x, b.y)) << " want " << ToString(jpeg);
}

TEST_P(RealWndCompositionGui, WherePictureDoesNotReachItsPlaceIsBlackAtEveryQuarterTurn)
{
    // Controls that hold pixels beside the picture's edge leave it unblended; the picture's place
    // outside the picture is black even though nothing clears the window any more.
    const int left = 30, top = 40;
    SHostWnd* host =
        kit->Build(L"<SOUI title=\"bars\" width=\"240\" height=\"200\"><root colorBkgnd=\"#ffffff\">"
                   L"<holewnd name=\"real\" pos=\"20,20\" size=\"160,160\"/></root></SOUI>",
                   left, top);
    ASSERT_NE(host, nullptr);
    HWND real = host->FindChildByName<SRealWnd>(L"real")->GetRealHwnd(FALSE);
    SdlPresenter* presenter = SdlWindowSystem::Instance().PresenterOf(host->m_hWnd);
    ASSERT_NE(presenter, nullptr);
    ASSERT_EQ(presenter->Premultiplied(), Named());
    const Rgb red{255, 0, 0};
    const YuvQuadrants picture(64, 64, {red, red, red, red});
    long uploads = 0;
    for (int angle : {0, 90, 180, 270})
    {
        SCOPED_TRACE("angle " + std::to_string(angle));
        SdlVideoFrame f = picture.Frame();
        f.target = SDL_Rect{40, 0, 80, 160}; // an upright picture fitted into a square place
        f.angle = angle;
        ASSERT_TRUE(SdlVideoSlot::Submit(real, std::move(f)));
        ++uploads;
        ASSERT_TRUE(kit->Pump([&] { return presenter->GetStats().videoUploads >= uploads; }, 100000));
        const bool odd = angle % 180 != 0;
        // Client points of the place: its centre, and one in each band beside the picture.
        const CPoint centre(100, 100), bar = odd ? CPoint(100, 30) : CPoint(30, 100),
                     otherBar = odd ? CPoint(100, 170) : CPoint(170, 100);
        XScreenshot shot;
        auto at = [&](const CPoint& p) { return ShotAt(shot, left + p.x, top + p.y); };
        shot.TakeWhen(
            x.Display(), [&] { kit->Pump(); },
            [&](const XScreenshot&) { return Near(at(centre), picture.Shown(0), 10) && Near(at(bar), Rgb{0, 0, 0}, 0); });
        ASSERT_GT(shot.width, 0) << "X could not be read";
        EXPECT_TRUE(Near(at(centre), picture.Shown(0), 10)) << ToString(at(centre));
        EXPECT_TRUE(Near(at(bar), Rgb{0, 0, 0}, 0)) << ToString(at(bar));
        EXPECT_TRUE(Near(at(otherBar), Rgb{0, 0, 0}, 0)) << ToString(at(otherBar));
        EXPECT_TRUE(Near(at(CPoint(5, 5)), Rgb{255, 255, 255}, 0)) << "the host's own pixels";
        EXPECT_TRUE(Near(at(CPoint(19, 100)), Rgb{255, 255, 255}, 0)) << "beside the place";
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, RealWndCompositionGui, ::testing::Values("opengl", ""),
                         [](const ::testing::TestParamInfo<const char*>& i)
                         { return std::string(*i.param ? i.param : "Chosen"); });
