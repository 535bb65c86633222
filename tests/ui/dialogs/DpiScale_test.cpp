// DPI: where a window's DPI is read from, and how the window bases scale to it.
#include "ui/dialogs/DpiFunctions.h"
#include "ui/dialogs/SDlgBaseWnd.h"

#include "platform/soui/controls/SComboBox.h"
#include "platform/soui/controls/SScrollView.h"
#include "platform/soui/controls/STabCtrl.h"

#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/XmlWnd.h"
#include "utility/SystemHelpers.h"

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace SOUI;

namespace
{
// Turns DPI awareness on after the common setup. Its TearDown clears the version source and the
// system DPI hook, which the base fixture does not; the window DPI hook and the awareness switch
// are left to the base.
class DpiScale : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        SetDpiAwareness(1);
    }
    void TearDown() override
    {
        DpiSource::SetVersionSource(nullptr);
        SetSystemDpiHook(nullptr);
        DialogKitTest::TearDown();
    }
    void SetDpi(UINT dpi)
    {
        // The value is captured by copy because the hook is still called after this function has
        // returned. It answers the same for every window.
        SetWindowDpiHook([dpi](HWND) { return dpi; });
    }
};

const wchar_t* const kPlain = LR"(<SOUI title="w" width="400" height="300"><root/></SOUI>)";
} // namespace

TEST_F(DpiScale, InitDialogScalesAroundTheCentre)
{
    // The window starts at (300,200) with 400x300, so its centre is (500,350). At 150 % it becomes
    // 600x450, which puts the top left at (200,125). With the 700x500 minimum the size is 1050x750
    // from that same corner, so the window is no longer centred. At 125 % the height is 375 and
    // the top, 162.5, is expected as 163. Percentages between the supported steps go down, such as
    // 110 to 100.
    struct Case
    {
        UINT dpi;
        const wchar_t* xml;
        RECT want;
        int scale;
    } cases[] = {
        {96, kPlain, {300, 200, 700, 500}, 100},
        {144, kPlain, {200, 125, 800, 575}, 150},
        {192, kPlain, {100, 50, 900, 650}, 200},
        // A larger minimum at the new scale wins; the window keeps the scaled top left.
        {144, LR"(<SOUI title="w" width="400" height="300" minsize="700,500"><root/></SOUI>)", {200, 125, 1250, 875}, 150},
        {106, kPlain, {300, 200, 700, 500}, 100}, // 110 %
        {125, kPlain, {250, 163, 750, 538}, 125}, // 130 %
        {336, kPlain, {-100, -100, 1100, 800}, 300}, // 350 %
    };
    for (const Case& c : cases)
    {
        SetDpi(c.dpi);
        XmlWnd wnd(c.xml);
        ASSERT_TRUE(wnd.Create());
        // The rectangle must be set before WM_INITDIALOG, since that message scales the window
        // around the centre it has at that moment.
        SetWindowPos(wnd.m_hWnd, nullptr, 300, 200, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(wnd.m_hWnd, WM_INITDIALOG, 0, 0);
        const RECT r = RectOf(wnd.m_hWnd);
        EXPECT_EQ(wnd.GetRoot()->GetScale(), c.scale) << c.dpi;
        EXPECT_EQ(r.left, c.want.left) << c.dpi;
        EXPECT_EQ(r.top, c.want.top) << c.dpi;
        EXPECT_EQ(r.right, c.want.right) << c.dpi;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.dpi;
    }
}

TEST_F(DpiScale, NothingHappensWithTheSwitchOffOrTheSameScale)
{
    SetDpi(144);
    XmlWnd wnd(kPlain);
    ASSERT_TRUE(wnd.Create());
    SetWindowPos(wnd.m_hWnd, nullptr, 300, 200, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    SetDpiAwareness(0);
    SendMessageW(wnd.m_hWnd, WM_INITDIALOG, 0, 0);
    // Still 300 + 400; scaling to 144 DPI would have put the right edge at 800.
    EXPECT_EQ(RectOf(wnd.m_hWnd).right, 700);
    SetDpiAwareness(1);
    // The root is still at 100 because creating the window does not scale it. Asking for the
    // current scale returns false and ignores the rectangle, so the window does not move to (0,0).
    EXPECT_FALSE(wnd.ApplyScale(100, RECT{0, 0, 10, 10}));
    EXPECT_EQ(RectOf(wnd.m_hWnd).left, 300);
}

TEST_F(DpiScale, DpiChangeTakesTheSuggestedPosition)
{
    SetDpi(96);
    XmlWnd wnd(kPlain);
    ASSERT_TRUE(wnd.Create());
    SetWindowPos(wnd.m_hWnd, nullptr, 300, 200, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    // Only the top left of this rectangle is used. Its 20x20 size is ignored in favour of the
    // layout's 400x300 at 150 %, which is 600x450.
    RECT suggested{50, 60, 70, 80};
    // Both words of wParam carry the new DPI. The hook still answers 96 here, so the 150 % can
    // only come from the message.
    SendMessageW(wnd.m_hWnd, WM_DPICHANGED, (144u << 16) | 144u, reinterpret_cast<LPARAM>(&suggested));
    const RECT r = RectOf(wnd.m_hWnd);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 450);
    EXPECT_EQ(wnd.GetRoot()->GetScale(), 150);
}

TEST_F(DpiScale, VersionGatesPickTheSource)
{
    SetWindowDpiHook([](HWND h) { return h ? 192u : 144u; }); // a window 192, its monitor 144
    SetSystemDpiHook([] { return 120u; });
    XmlWnd wnd(kPlain);
    ASSERT_TRUE(wnd.Create());
    // Each source gives a different percentage, which tells the gates apart: 120 is 125 % for the
    // system, 144 is 150 % for the monitor and 192 is 200 % for the window. When no gate passes,
    // the result is 100.
    struct Case
    {
        bool readable;
        FileVersion v;
        int want;
    } cases[] = {
        {true, {6, 1, 0}, 100},       // the kernel's own version: below the first gate
        {true, {6, 1, 7601}, 125},    // the system DPI of the window's display
        {true, {6, 3, 9600}, 150},    // the monitor's
        {true, {10, 0, 14955}, 200},  // the window's own
        {true, {10, 0, 19041}, 200},
        {false, {10, 0, 19041}, 100}, // unreadable counts as 0.0.0
    };
    for (const Case& c : cases)
    {
        DpiSource::SetVersionSource(
            [c](const std::wstring& lib, FileVersion& out)
            {
                EXPECT_EQ(lib, L"ntdll.dll");
                // The version is filled in even for the unreadable case, which shows that the
                // return value decides and not what was written.
                out = c.v;
                return c.readable;
            });
        EXPECT_EQ(GetWindowDpiPercent(wnd.m_hWnd), c.want) << c.v.major << "." << c.v.minor << "." << c.v.build;
    }
    DpiSource::SetVersionSource(nullptr);
    EXPECT_EQ(GetWindowDpiPercent(wnd.m_hWnd), 200) << "the default passes the per-window gate";
}

TEST(DpiFunctions, VersionComparison)
{
    // The parts are compared in order and a later one counts only when the earlier ones are equal:
    // 6.2.0 passes 6.1.7600 despite its lower build, while 5.9.9999 fails 6.1.0.
    struct Case
    {
        FileVersion v;
        WORD major, minor, build;
        bool want;
    } cases[] = {
        {{6, 1, 7600}, 6, 1, 7600, true}, {{6, 1, 7599}, 6, 1, 7600, false}, {{6, 2, 0}, 6, 1, 7600, true},
        {{5, 9, 9999}, 6, 1, 0, false},   {{10, 0, 0}, 6, 3, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsVersionAtLeast(c.v, c.major, c.minor, c.build), c.want);
}

TEST(DpiFunctions, AVersionReadByTheSystemHelpersPassesTheDpiGates)
{
    // One version record for both: a library's version feeds the DPI rules as it was read.
    FileVersion v;
    ASSERT_TRUE(ParseLibraryVersion("libdemo.so.10.0.19041", v));
    EXPECT_TRUE(IsVersionAtLeast(v, 10, 0, 19041));
    EXPECT_FALSE(IsVersionAtLeast(v, 10, 0, 19042));
}

TEST(DpiFunctions, FileVersionRecord)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("dlgver-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::vector<uint32_t>& words)
    {
        std::ofstream out(dir / name, std::ios::binary);
        // The four leading bytes put the record past the start of the file, so the reader has to
        // search for its signature.
        out.write("MZ..", 4);
        out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
        return (dir / name).wstring();
    };
    // A full record is 13 words. Word 2 holds major and minor, word 3 build and revision, each
    // with the first part in the high half.
    std::vector<uint32_t> full(13, 0);
    full[0] = 0xFEEF04BD;
    full[2] = (10u << 16) | 0u;     // 10.0
    full[3] = (19041u << 16) | 1u;  // .19041.1
    // 9 differs from each expected part, so an output that was not written is noticed.
    WORD a = 9, b = 9, c = 9, d = 9;
    ASSERT_TRUE(GetFileVersion(write("full.dll", full), a, b, c, d));
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 19041);
    EXPECT_EQ(d, 1);
    a = b = c = d = 9;
    // True means that the signature was found, not that the outputs were set. A caller has to
    // initialise them itself.
    EXPECT_TRUE(GetFileVersion(write("short.dll", {0xFEEF04BD, 0, 5}), a, b, c, d)) << "present but short";
    EXPECT_EQ(a, 9) << "the outputs stay as they were";
    EXPECT_FALSE(GetFileVersion(write("none.dll", {1, 2, 3}), a, b, c, d));
    EXPECT_FALSE(GetFileVersion((dir / "missing.dll").wstring(), a, b, c, d));
    // A folder is no file to read: a failed read, not a thrown stream error.
    std::filesystem::create_directories(dir / "folder.dll");
    EXPECT_FALSE(GetFileVersion((dir / "folder.dll").wstring(), a, b, c, d));
    std::filesystem::remove_all(dir);
}

namespace
{
// Every text state a window can show from its layout: each page of each tab control, each place
// of each scroll view, each item of each combo box; the texts drawn cut in any of them.
void CollectCuts(SHostWnd& host, const std::string& where, std::vector<std::string>& out)
{
    // Scans the whole host each time, so a text that is cut regardless of the page or item is
    // listed once for each state.
    auto record = [&](const std::string& state)
    {
        for (const STextCut& cut : host.FindTextCuts())
            out.push_back(where + state + ": \"" + S_CW2A(cut.text) + "\" in " + std::to_string(cut.box.Width()) + "x" +
                          std::to_string(cut.box.Height()) + " needs " + std::to_string(cut.needed.cx) + "x" +
                          std::to_string(cut.needed.cy) + (cut.ellipsis ? " (ellipsis)" : ""));
    };
    record("");
    std::vector<SWindow*> walk{host.GetRoot()};
    // Walks the tree breadth first while the list grows. An index is used because the insert may
    // move the vector's storage and would invalidate iterators.
    for (size_t i = 0; i < walk.size(); ++i)
    {
        SWindow* w = walk[i];
        walk.insert(walk.end(), w->Children().begin(), w->Children().end());
        if (auto* tabs = dynamic_cast<STabCtrl*>(w))
        {
            const int was = tabs->GetCurSel();
            for (int p = 0; p < tabs->GetItemCount(); ++p)
            {
                tabs->SetCurSel(p);
                record(" page " + std::to_string(p));
            }
            // Putting the page back keeps later controls from being measured on whichever page
            // came last.
            tabs->SetCurSel(was);
        }
        if (auto* view = dynamic_cast<SScrollView*>(w))
        {
            // Half a view at a time, down to the end.
            const int step = std::max(1, view->GetClientRect().Height() / 2);
            // Running one step past the maximum and clamping makes sure the end is measured. With
            // a maximum of 250 and a step of 100 the places are 100, 200 and 250. A view that
            // can't scroll gets no pass, as its only place was recorded at the start.
            for (int y = step; y < view->GetScrollMaxPos(TRUE) + step; y += step)
            {
                view->SetViewOrigin(CPoint(0, std::min(y, view->GetScrollMaxPos(TRUE))));
                record(" " + S_CW2A(view->GetName()) + " at " + std::to_string(view->GetViewOrigin().y));
            }
            view->SetViewOrigin(CPoint());
        }
        if (auto* combo = dynamic_cast<SComboBox*>(w))
        {
            const int was = combo->GetCurSel();
            for (int item = 0; item < combo->GetCount(); ++item)
            {
                combo->SetCurSel(item);
                record(" " + S_CW2A(combo->GetName()) + " item " + std::to_string(item));
            }
            combo->SetCurSel(std::max(was, 0)); // the shot shows a choice in each
        }
    }
}
} // namespace

TEST_F(DpiScale, EveryPageAndDialogShowsItsEnglishTextsWholeAtEachScale)
{
    // The windows built from the program's layouts; what code adds to them is not here.
    const wchar_t* const layouts[] = {
        L"LAYOUT:XML_MAINWND",          L"LAYOUT:XML_SETTINGWND",           L"LAYOUT:XML_CONNECTWND",
        L"LAYOUT:XML_FRAMEWND",         L"LAYOUT:XML_PLAYWND",              L"LAYOUT:XML_PAINTWND",
        L"LAYOUT:XML_FLOW",             L"LAYOUT:XML_HOVERTIP",             L"LAYOUTGLOBAL:XML_ABOUTUS",
        L"LAYOUTGLOBAL:XML_TIP",        L"LAYOUTGLOBAL:XML_DLG_ERROR_RESULT", L"LAYOUTGLOBAL:XML_DLG_ADV",
        L"LAYOUTGLOBAL:XML_DLG_QVPM_INVITE_COMMENT", L"LAYOUTGLOBAL:dlg_toast",
    };
    const std::filesystem::path shots = std::filesystem::path(VNSM_BIN_DIR).parent_path() / "gui-shots";
    std::filesystem::create_directories(shots);
    // Cuts are gathered over all layouts and scales and checked once at the end, so one failing
    // run lists them all.
    std::vector<std::string> cuts;
    for (const int scale : {100, 125, 150})
    {
        // The division is exact for these scales: 96, 120 and 144 DPI.
        SetDpi(static_cast<UINT>(96 * scale / 100));
        for (const wchar_t* layout : layouts)
        {
            SDlgBaseWnd wnd(layout);
            ASSERT_TRUE(wnd.Create()) << S_CW2A(layout);
            SendMessageW(wnd.m_hWnd, WM_INITDIALOG, 0, 0);
            ShowWindow(wnd.m_hWnd, SW_SHOWNOACTIVATE);
            kit->Pump();
            ASSERT_EQ(wnd.GetRoot()->GetScale(), scale) << S_CW2A(layout);
            // A root without area would make the search for cut texts meaningless.
            ASSERT_FALSE(wnd.GetRoot()->GetWindowRect().IsRectEmpty()) << S_CW2A(layout);
            const SStringA id = S_CW2A(layout);
            // The name is what follows the colon plus the scale, such as XML_FLOW-125. It labels
            // the cuts and also names the picture.
            const std::string name = id.substr(id.find(':') + 1) + "-" + std::to_string(scale);
            // Has to come before the Android page is chosen, so that the cuts are collected from
            // the layout's own starting page.
            CollectCuts(wnd, name, cuts);
            // For a person to look at: the main window on the Android page, and the settings.
            if (auto* tabs = wnd.FindChildByName<STabCtrl>(L"tab_home"))
                tabs->SetCurSel(L"page_android");
            wnd.SaveAsPng(S_CA2W((shots / (name + ".png")).string()));
            wnd.DestroyWindow();
        }
    }
    // The list is joined only on failure, since the streamed part is not evaluated when the check
    // passes.
    EXPECT_TRUE(cuts.empty()) << [&]
    {
        std::string all;
        for (const std::string& c : cuts)
            all += c + "\n";
        return all;
    }();
}
