// The web dialog without a web engine: its looks and their sizes at two scales, its end codes,
// closing, refresh, contact, opening addresses, and what a DPI change does while a page loads.
#include "tests/services/WebDialogFixture.h"

#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SDpi.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "ui/UiMessageIds.h"
#include "ui/wke/SWkeWebkit.h"

using namespace SOUI;

// Most tests here run the dialog modally, and because DoModal blocks, their actions are steps
// posted into its loop. What a step sees is mostly copied into locals and checked once Run
// returns. A step has to end the dialog, or leave something queued that does, or Run would not
// come back. A page load fails through a posted message, so the first step still sees the loading
// state and a step posted from inside it sees the failure. The page size and address tests call
// static functions and need no loop.
TEST_F(WebDialogTest, PageSizesByKind)
{
    EXPECT_EQ(SDlgWke::PageSize(WKE_PAGE_ABOUT).cx, 750);
    EXPECT_EQ(SDlgWke::PageSize(WKE_PAGE_ABOUT).cy, 470);
    EXPECT_EQ(SDlgWke::PageSize(WKE_PAGE_FEEDBACK).cx, 568);
    EXPECT_EQ(SDlgWke::PageSize(WKE_PAGE_FEEDBACK).cy, 622);
    // A kind that is neither page gets a 400 by 400 fallback, not an empty size.
    EXPECT_EQ(SDlgWke::PageSize(7).cx, 400);
    EXPECT_EQ(SDlgWke::PageSize(7).cy, 400);
}

TEST_F(WebDialogTest, OnlyWebAddressesAreOpened)
{
    // The scheme is matched without regard to case but must be whole and come first: "httpx" fails
    // although it begins with "http", and a leading space is not trimmed away.
    const std::pair<const wchar_t*, bool> rows[] = {{L"http://127.0.0.1/x", true},
                                                    {L"HTTPS://example.invalid/", true},
                                                    {L"file:///etc/passwd", false},
                                                    {L"FILE:///tmp", false},
                                                    {L"javascript:alert(1)", false},
                                                    {L"", false},
                                                    {L"/usr/bin/xterm", false},
                                                    {L"httpx://a", false},
                                                    {L" http://a", false}};
    for (const auto& [url, ok] : rows)
        EXPECT_EQ(SDlgWke::OpenWebAddress(owner, url), ok) << ::testing::PrintToString(std::wstring(url));
    // The recorded list shows that refused addresses never reached the opener, and that accepted
    // ones arrive in order with their letter case unchanged.
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"http://127.0.0.1/x", L"HTTPS://example.invalid/"}));
}

TEST_F(WebDialogTest, EndCodes)
{
    // Each pair is the code the page sends and the result DoModal gives: -1 turns into 8 and -3
    // into 1, while the other codes listed come back as they are.
    const std::pair<int, int> rows[] = {{-1, 8}, {0, 0}, {1, 1}, {-2, -2}, {-3, 1}, {-4, -4}, {-5, -5}};
    for (const auto& row : rows)
    {
        const int code = row.first;
        const int result = row.second;
        service.aboutUrl = L"http://127.0.0.1:9/about";
        SDlgWke dlg;
        dlg.SetPageKind(WKE_PAGE_ABOUT);
        // WPARAM is unsigned, so a negative code wraps on the way in and has to be read back as a
        // signed int to give its result.
        EXPECT_EQ(Run(dlg, [&] { PostMessageW(dlg.m_hWnd, UM_WKE_JS_NOTIFY, static_cast<WPARAM>(code), 0); }),
                  result)
            << code;
    }
    // Codes without a meaning leave the dialog open; the close button then ends it with 2.
    SDlgWke dlg;
    EXPECT_EQ(Run(dlg,
                  [&]
                  {
                      // Sending instead of posting means all four codes have been handled before
                      // IsEnded is read.
                      for (int code : {2, 3, -6, 100})
                          SendMessageW(dlg.m_hWnd, UM_WKE_JS_NOTIFY, static_cast<WPARAM>(code), 0);
                      EXPECT_FALSE(dlg.IsEnded());
                      dlg.FindChildByName(L"btn_close")->FireCommand();
                  }),
              2);
}

TEST_F(WebDialogTest, ClosingIsRefusedWhileNotAllowed)
{
    SDlgWke dlg;
    EXPECT_EQ(Run(dlg,
                  [&]
                  {
                      dlg.SetCloseAllowed(false);
                      SendMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
                      dlg.FindChildByName(L"btn_close")->FireCommand();
                      EXPECT_FALSE(dlg.IsEnded());
                      dlg.SetCloseAllowed(true);
                      // This is the same message that was refused above; now it must end the
                      // dialog, and nothing else in the step would.
                      PostMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
                  }),
              2);
}

TEST_F(WebDialogTest, AnEmptyAddressShowsTheErrorBoxAtOnce)
{
    for (int kind : {WKE_PAGE_ABOUT, WKE_PAGE_FEEDBACK})
    {
        SDlgWke dlg;
        dlg.SetPageKind(kind);
        // The flags start at the opposite of what is expected, so a step that never ran fails the
        // test.
        bool error = false, loading = true, web = true;
        SIZE size{};
        Run(dlg,
            [&]
            {
                error = Shown(dlg, L"wnd_error");
                loading = Shown(dlg, L"wnd_loading");
                web = Shown(dlg, L"wke_test");
                size = SizeOf(dlg.m_hWnd);
                dlg.EndDialog(2);
            });
        EXPECT_TRUE(error) << kind;
        EXPECT_FALSE(loading) << kind;
        EXPECT_FALSE(web) << kind;
        // The error box is exactly 160 on each side; the padding that the loading box and the page
        // add is absent here.
        EXPECT_EQ(size.cx, 160);
        EXPECT_EQ(size.cy, 160);
        EXPECT_FALSE(dlg.IsPageLoaded());
    }
}

TEST_F(WebDialogTest, LoadingThenFailureAndRefreshAtTwoScales)
{
    for (int scale : {100, 150})
    {
        SCOPED_TRACE(scale);
        if (scale != 100)
        {
            SetDpiAwareness(1);
            // A scale of 150 gives 150 * 96 / 100 = 144 DPI; the round at 100 runs first, without
            // a hook.
            SetWindowDpiHook([scale](HWND) { return static_cast<UINT>(scale * 96 / 100); });
        }
        service.aboutUrl = L"http://127.0.0.1:9/about";
        // The service outlives both rounds, so the second starts with the first one's reports. The
        // count is also used below as the index of this round's first event, which needs earlier
        // rounds to have recorded nothing but failure reports.
        const size_t reportsBefore = FailReports();
        SDlgWke dlg;
        dlg.SetPageKind(WKE_PAGE_ABOUT);
        // Each side is scaled on its own and then doubled. At 150 a side is 10.5 before rounding,
        // so scaling 14 in one go could give another total.
        const int pad = 2 * ScaleByPercent(7, scale);
        SIZE loading{}, failed{}, refreshed{};
        bool loadingShown = false, errorShownWhileLoading = true, errorShown = false, refreshedError = true;
        float opacity = -1;
        bool fading = true;
        CRect webRect;
        RECT ownerRect{}, dlgRect{};
        Run(dlg,
            [&]
            {
                // Still loading: the loading box, 140 plus the padding.
                loading = SizeOf(dlg.m_hWnd);
                loadingShown = Shown(dlg, L"wnd_loading");
                errorShownWhileLoading = Shown(dlg, L"wnd_error");
                // Without an engine the load fails; the failure arrives as a posted message.
                steps.Post(
                    [&]
                    {
                        failed = SizeOf(dlg.m_hWnd);
                        errorShown = Shown(dlg, L"wnd_error");
                        // This window system cannot blend: no fade, the box shows whole at once.
                        SDL_GetWindowOpacity(SdlWindowSystem::Instance().SdlWindowOf(dlg.m_hWnd), &opacity);
                        fading = dlg.IsFading();
                        GetWindowRect(owner, &ownerRect);
                        GetWindowRect(dlg.m_hWnd, &dlgRect);
                        // The refresh resizes the dialog within this call. Its size is read in the
                        // same step, before a failure of the new load could be delivered, and both
                        // rectangles for the centring check are taken before it.
                        dlg.FindChildByName(L"btn_flush")->FireCommand();
                        refreshed = SizeOf(dlg.m_hWnd);
                        refreshedError = Shown(dlg, L"wnd_error");
                        webRect = dlg.FindChildByName(L"wke_test")->GetWindowRect();
                        dlg.EndDialog(2);
                    });
            });
        EXPECT_TRUE(loadingShown);
        EXPECT_FALSE(errorShownWhileLoading);
        EXPECT_EQ(loading.cx, ScaleByPercent(140, scale) + pad);
        EXPECT_EQ(loading.cy, ScaleByPercent(140, scale) + pad);
        EXPECT_TRUE(errorShown);
        EXPECT_EQ(opacity, 1.0f);
        EXPECT_FALSE(fading);
        // Without padding this is 160 at scale 100 and 240 at 150, against a loading box of 140 +
        // 14 = 154 at scale 100.
        EXPECT_EQ(failed.cx, ScaleByPercent(160, scale));
        EXPECT_EQ(failed.cy, ScaleByPercent(160, scale));
        // Centred on its owner.
        EXPECT_NEAR((dlgRect.left + dlgRect.right) / 2, (ownerRect.left + ownerRect.right) / 2, 1);
        EXPECT_NEAR((dlgRect.top + dlgRect.bottom) / 2, (ownerRect.top + ownerRect.bottom) / 2, 1);
        // Refresh shows the page's size for the kind first, with no box over it.
        EXPECT_EQ(refreshed.cx, ScaleByPercent(750, scale) + pad);
        EXPECT_EQ(refreshed.cy, ScaleByPercent(470, scale) + pad);
        EXPECT_FALSE(refreshedError);
        // The web view fills the dialog inside its padding.
        EXPECT_EQ(webRect.Width(), refreshed.cx - pad);
        EXPECT_EQ(webRect.Height(), refreshed.cy - pad);
        EXPECT_GE(FailReports(), reportsBefore + 1);
        const auto events = service.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(
            events[reportsBefore].json,
            LR"({"button":"","ext_data":{"describe":"load_web_page_fail","url":"aHR0cDovLzEyNy4wLjAuMTo5L2Fib3V0"},"type":"process","window":""})");
        SetWindowDpiHook(nullptr);
        SetDpiAwareness(0);
    }
}

TEST_F(WebDialogTest, ADpiChangeWhileLoadingKeepsTheLoadingBoxAndReportsNothing)
{
    service.aboutUrl = L"http://127.0.0.1:9/about";
    SDlgWke dlg;
    dlg.SetPageKind(WKE_PAGE_ABOUT);
    bool errorAfterDpi = true, loadingAfterDpi = false;
    // 99 cannot be mistaken for the expected zero if the step does not run.
    size_t reportsAfterDpi = 99;
    SIZE loadingAt150{};
    Run(dlg,
        [&]
        {
            ASSERT_TRUE(dlg.IsLoading());
            // Both halves of WPARAM carry the new DPI, 144, which is 150 percent. The last
            // argument would normally point to a suggested rectangle; it is null here, so the
            // dialog has to work out its own size.
            SendMessageW(dlg.m_hWnd, WM_DPICHANGED, static_cast<WPARAM>((144u << 16) | 144u), 0);
            errorAfterDpi = Shown(dlg, L"wnd_error");
            loadingAfterDpi = Shown(dlg, L"wnd_loading");
            loadingAt150 = SizeOf(dlg.m_hWnd);
            reportsAfterDpi = FailReports();
            dlg.EndDialog(2);
        });
    EXPECT_FALSE(errorAfterDpi);
    EXPECT_TRUE(loadingAfterDpi);
    EXPECT_EQ(reportsAfterDpi, 0u);
    EXPECT_EQ(loadingAt150.cx, ScaleByPercent(140, 150) + 2 * ScaleByPercent(7, 150));
}

TEST_F(WebDialogTest, ADpiChangeAfterAFailureShowsTheErrorBoxAtTheNewScale)
{
    service.aboutUrl = L"http://127.0.0.1:9/about";
    SDlgWke dlg;
    SIZE size{};
    bool error = false;
    Run(dlg,
        [&]
        {
            // The nested post puts this step behind the failure message already in the queue, so
            // the load has failed by the time it runs.
            steps.Post(
                [&]
                {
                    ASSERT_FALSE(dlg.IsLoading());
                    SendMessageW(dlg.m_hWnd, WM_DPICHANGED, static_cast<WPARAM>((144u << 16) | 144u), 0);
                    size = SizeOf(dlg.m_hWnd);
                    error = Shown(dlg, L"wnd_error");
                    dlg.EndDialog(2);
                });
        });
    EXPECT_TRUE(error);
    // 160 * 150 / 100 = 240, again with no padding.
    EXPECT_EQ(size.cx, 240);
    EXPECT_EQ(size.cy, 240);
}

TEST_F(WebDialogTest, ContactGoesToTheProductService)
{
    SDlgWke dlg;
    dlg.SetProductInfo(L"Product", L"https://site.invalid/");
    Run(dlg,
        [&]
        {
            dlg.FindChildByName(L"btn_fail_cutomer")->FireCommand();
            dlg.EndDialog(2);
        });
    // Comparing the whole list also proves that one press makes exactly one click record, with the
    // product name first and the site address last.
    EXPECT_EQ(service.Clicks(), (std::vector<TestProductService::Click>{
                                    {L"Product", L"pc_button", L"", L"https://site.invalid/"}}));
}
