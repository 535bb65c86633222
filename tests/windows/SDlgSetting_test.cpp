// The settings dialog on the headless kit over a settings record of the test's own: opening it
// shows every setting and changes none, each control stores its setting, the section buttons
// follow the pane, the autostart entry comes and goes at once, the folder chooser's answer
// becomes the output folder while this thread keeps serving sends.
#include "windows/settings/SDlgSetting.h"

#include "mirror/MirrorSetting.h"
#include "platform/soui/controls/SComboBox.h"
#include "platform/soui/controls/SScrollView.h"
#include "tests/support/ScratchDir.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "utility/TextConv.h"
#include "windows/settings/OutDirRule.h"
#include "windows/settings/SDlgHoverTip.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace SOUI;

namespace
{
// The last component of the chosen path decides. /tmp/v and /tmp/v/ both gain the product folder,
// while a path already ending in it comes back without a trailing slash. In the last row the name
// stands in the middle, so it is added again below sub.
TEST(OutDirRule, AChosenFolderGetsTheProductFolderUnlessItIsThatFolder)
{
    const struct
    {
        const wchar_t* chosen;
        const wchar_t* outdir;
    } cases[] = {
        {L"/tmp/v/", L"/tmp/v/Selvarinth Screen Mirroring"},
        {L"/tmp/v", L"/tmp/v/Selvarinth Screen Mirroring"},
        {L"/tmp/v/Selvarinth Screen Mirroring", L"/tmp/v/Selvarinth Screen Mirroring"},
        {L"/tmp/v/Selvarinth Screen Mirroring/", L"/tmp/v/Selvarinth Screen Mirroring"},
        {L"/", L"/Selvarinth Screen Mirroring"},
        {L"/tmp/Selvarinth Screen Mirroring/sub", L"/tmp/Selvarinth Screen Mirroring/sub/Selvarinth Screen Mirroring"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutDirForChosenFolder(c.chosen), c.outdir) << WideToUtf8(c.chosen);
}

// Every field the dialog edits, to compare records by.
std::vector<int> Fields(const MirrorSetting& s)
{
    // The bool fields widen to 0 or 1, so one vector compares them together with the numbers.
    // m_outdir is text and has to be compared separately.
    return {s.m_resoulution, s.m_framenum,  s.m_screenfmt,      s.m_recordfmt,   s.m_recordqualit,
            s.m_audio,       s.m_hwEncoderFlag, s.m_adbcontrol, s.m_androidOverTime, s.m_keyboard,
            s.m_fullrender,  s.m_autowifiadb, s.m_autostart};
}

// The dialog works on the fixture's own record, so a step finds in `setting` what a control has
// just stored. A second WithDialog call starts from what the first one left there.
class Setting : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // A modal loop that was the thread's outermost leaves the thread closed to sends when it
        // ends. An earlier test may have run one, so the thread is opened again.
        MessageCore::SetLoopEnded(false);
        ::setenv("VNSM_STARTUP_DIR", (dir.Path() / "autostart").c_str(), 1);
        ::unsetenv("VNSM_FOLDER_CHOOSER");
    }
    // The variable belongs to the process: left set, it would still name a script in this test's
    // scratch directory when the next dialog opens.
    void TearDown() override
    {
        ::unsetenv("VNSM_FOLDER_CHOOSER");
        DialogKitTest::TearDown();
    }
    // Opens the dialog and runs the step inside its loop; the step's end closes it.
    void WithDialog(const std::function<void(SDlgSetting&)>& step)
    {
        SDlgSetting dlg(setting);
        PostedSteps steps;
        // The step is queued before the loop exists and runs once DoModal dispatches messages. A
        // failed ASSERT in a step returns from the step alone, so EndDialog is still reached and
        // DoModal does not hang.
        steps.Post(
            [&]
            {
                step(dlg);
                dlg.EndDialog(8);
            });
        EXPECT_EQ(dlg.DoModal(nullptr), 8);
    }
    SComboBox* Combo(SDlgSetting& dlg, const wchar_t* name) { return dlg.FindChildByName<SComboBox>(name); }
    // Must name the folder that SetUp puts in VNSM_STARTUP_DIR. The fixture does not create that
    // folder, so storing the entry has to work when it does not exist yet.
    std::string Entry() const { return (dir.Path() / "autostart" / "VNScreenMirroring.App.desktop").string(); }

    ScratchDir dir;
    MirrorSetting setting;
};
} // namespace

// Filling a control can raise the same change event as a user's choice, and a handler storing at
// that moment could alter the record. Hence one comparison while the dialog is open and another
// after it has closed.
TEST_F(Setting, OpeningShowsEverySettingAndChangesNone)
{
    setting.m_resoulution = 3;
    setting.m_framenum = 2;
    setting.m_screenfmt = 2;
    setting.m_recordfmt = 4;
    setting.m_recordqualit = 2;
    setting.m_audio = 1;
    setting.m_hwEncoderFlag = false;
    setting.m_adbcontrol = false;
    setting.m_androidOverTime = 2;
    setting.m_keyboard = true;
    setting.m_fullrender = true;
    setting.m_autowifiadb = false;
    setting.m_outdir = L"/tmp/out/Selvarinth Screen Mirroring";
    const std::vector<int> before = Fields(setting);
    WithDialog(
        [&](SDlgSetting& dlg)
        {
            // Most boxes show the stored number as their item. The three on/off boxes are
            // inverted, 0 for true and 1 for false: m_hwEncoderFlag and m_adbcontrol are false and
            // show item 1, m_keyboard is true and shows item 0.
            const std::pair<const wchar_t*, int> shown[] = {
                {L"cbx_resoulution", 3}, {L"cbx_maxframe", 2},   {L"cbx_screenfmt", 2},      {L"cbx_recordfmt", 4},
                {L"cbx_recordquality", 2}, {L"cbx_audio", 1},    {L"cbx_hardcord", 1},       {L"cbx_adbcontrol", 1},
                {L"cbx_androidovertime", 2}, {L"cbx_keyboard", 0},
            };
            for (const auto& [name, item] : shown)
                EXPECT_EQ(Combo(dlg, name)->GetCurSel(), item) << WideToUtf8(name);
            EXPECT_EQ(dlg.FindChildByName(L"edit_outdir")->GetWindowText(), L"/tmp/out/Selvarinth Screen Mirroring");
            EXPECT_TRUE(dlg.FindChildByName(L"check_fullrender")->IsChecked());
            EXPECT_FALSE(dlg.FindChildByName(L"check_autowifiadb")->IsChecked());
            EXPECT_FALSE(dlg.FindChildByName(L"check_autostart")->IsChecked());
            EXPECT_EQ(Fields(setting), before) << "while open";
        });
    EXPECT_EQ(Fields(setting), before);
    EXPECT_EQ(setting.m_outdir, L"/tmp/out/Selvarinth Screen Mirroring");
}

TEST_F(Setting, EachControlStoresItsSettingAtOnce)
{
    WithDialog(
        [&](SDlgSetting& dlg)
        {
            const struct
            {
                const wchar_t* combo;
                int item;
                std::function<int()> stored;
                int expected;
            } cases[] = {
                {L"cbx_resoulution", 2, [&] { return setting.m_resoulution; }, 2},
                {L"cbx_maxframe", 0, [&] { return setting.m_framenum; }, 0},
                {L"cbx_screenfmt", 1, [&] { return setting.m_screenfmt; }, 1},
                {L"cbx_recordfmt", 3, [&] { return setting.m_recordfmt; }, 3},
                {L"cbx_recordquality", 1, [&] { return setting.m_recordqualit; }, 1},
                {L"cbx_audio", 1, [&] { return setting.m_audio; }, 1},
                {L"cbx_hardcord", 1, [&] { return int(setting.m_hwEncoderFlag); }, 0},
                {L"cbx_hardcord", 0, [&] { return int(setting.m_hwEncoderFlag); }, 1},
                {L"cbx_adbcontrol", 1, [&] { return int(setting.m_adbcontrol); }, 0},
                {L"cbx_androidovertime", 2, [&] { return setting.m_androidOverTime; }, 2},
                {L"cbx_keyboard", 0, [&] { return int(setting.m_keyboard); }, 1},
                {L"cbx_keyboard", 1, [&] { return int(setting.m_keyboard); }, 0},
            };
            for (const auto& c : cases)
            {
                // No event is raised by hand: SetCurSel has to lead to the store by itself, unlike
                // the check boxes below, which need FireCommand.
                Combo(dlg, c.combo)->SetCurSel(c.item);
                EXPECT_EQ(c.stored(), c.expected) << WideToUtf8(c.combo) << " item " << c.item;
            }
            // A selection outside the items puts the box back on its first item.
            SComboBox* format = Combo(dlg, L"cbx_recordfmt");
            // The event claims item 9 while the box still stands on item 3, where the table left
            // it, with m_recordfmt at 3. Both have to go to 0, so neither the stray 9 nor the old
            // 3 may stay.
            EventCBSelChange outside(format, 9);
            format->FireEvent(outside);
            EXPECT_EQ(format->GetCurSel(), 0);
            EXPECT_EQ(setting.m_recordfmt, 0);

            for (const auto& [name, field] : {std::pair{L"check_fullrender", &MirrorSetting::m_fullrender},
                                              std::pair{L"check_autowifiadb", &MirrorSetting::m_autowifiadb}})
            {
                SWindow* check = dlg.FindChildByName(name);
                // Flips whatever state the record gave the box, so the check holds for either
                // start value. SetCheck comes first because the stored value follows the box's
                // state when the command arrives.
                check->SetCheck(check->IsChecked() ? FALSE : TRUE);
                check->FireCommand();
                EXPECT_EQ(setting.*field, check->IsChecked() != FALSE) << WideToUtf8(name);
            }
        });
}

TEST_F(Setting, TheAutostartEntryComesAndGoesAtOnce)
{
    WithDialog(
        [&](SDlgSetting& dlg)
        {
            SWindow* check = dlg.FindChildByName(L"check_autostart");
            check->SetCheck(TRUE);
            check->FireCommand();
            EXPECT_TRUE(std::filesystem::exists(Entry())) << "written while the dialog is open";
            EXPECT_TRUE(setting.m_autostart);
            std::ifstream in(Entry());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_NE(text.find("Exec="), std::string::npos);
            check->SetCheck(FALSE);
            check->FireCommand();
            EXPECT_FALSE(std::filesystem::exists(Entry()));
            EXPECT_FALSE(setting.m_autostart);
        });
}

TEST_F(Setting, TheSectionButtonsFollowThePaneAndJumpToTheirSection)
{
    WithDialog(
        [&](SDlgSetting& dlg)
        {
            auto* pane = dlg.FindChildByName<SScrollView>(L"scroll_setting");
            auto button = [&](int i) { return dlg.GetRoot()->FindChildByID(10 + i); };
            ASSERT_TRUE(pane && button(0) && button(4));
            EXPECT_EQ(dlg.GetCurrentSection(), 0);
            EXPECT_TRUE(button(0)->IsChecked());

            // 文件: the pane scrolls to it, its button alone is checked.
            button(3)->FireCommand();
            const CRect view = pane->GetWindowRect();
            // Window rectangles move with the scrolling, so the scroll position is added back to
            // get the section's place in the whole content. If the pane stands at 500 and the
            // section shows 30 below its top edge, fileTop is 530 and the expected position is 530
            // - 30 = 500.
            const int fileTop = dlg.FindChildByName(L"wnd_file")->GetWindowRect().top - view.top +
                                pane->GetScrollPos(TRUE);
            EXPECT_EQ(pane->GetScrollPos(TRUE), fileTop - 30);
            EXPECT_EQ(dlg.GetCurrentSection(), 3);
            EXPECT_TRUE(button(3)->IsChecked());
            EXPECT_FALSE(button(0)->IsChecked());

            // The wheel over the dialog scrolls the pane back up, and the buttons follow.
            const int at = pane->GetScrollPos(TRUE);
            // 120 in the high word of wParam is one wheel notch away from the user, which scrolls
            // up. The bound of 40 turns a wheel without effect into a failed check instead of an
            // endless loop.
            for (int i = 0; i < 40 && pane->GetScrollPos(TRUE) > 0; ++i)
                SendMessageW(dlg.m_hWnd, WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0);
            EXPECT_LT(pane->GetScrollPos(TRUE), at);
            EXPECT_EQ(pane->GetScrollPos(TRUE), 0);
            EXPECT_EQ(dlg.GetCurrentSection(), 0);
            EXPECT_TRUE(button(0)->IsChecked());
            EXPECT_FALSE(button(3)->IsChecked());
        });
}

TEST_F(Setting, TheChosenFolderBecomesTheOutputFolderWhileSendsAreServed)
{
    // The chooser waits until the test has made a send to the dialog, then answers.
    const std::string chosen = (dir.Path() / "Videos").string() + "/";
    const std::string gate = (dir.Path() / "gate").string();
    const std::string script = (dir.Path() / "chooser.sh").string();
    // The script looks for the gate file up to 300 times, 0.1 s apart, so for about 30 seconds,
    // and exits with 2 if it does not come. The temporary stream closes at the end of the
    // statement, so the script is complete on disk before it is run.
    std::ofstream(script) << "#!/bin/sh\n"
                             "for i in $(seq 300); do [ -e '" +
                                 gate + "' ] && break; sleep 0.1; done\n"
                                        "[ -e '" +
                                 gate + "' ] || exit 2\necho '" + chosen + "'\n";
    ::chmod(script.c_str(), 0755);
    ::setenv("VNSM_FOLDER_CHOOSER", script.c_str(), 1);
    const std::wstring expected = Utf8ToWide(dir.Path().string()) + L"/Videos/Selvarinth Screen Mirroring";
    WithDialog(
        [&](SDlgSetting& dlg)
        {
            const HWND hwnd = dlg.m_hWnd;
            // SendMessageW from another thread returns after the window's own thread has handled
            // the message. That thread is held in FireCommand until the chooser ends, and the
            // chooser waits for the gate, which is written after the send. So the wait itself has
            // to serve messages.
            std::thread other(
                [&]
                {
                    // Served by the chooser's loop, or the chooser never answers.
                    SendMessageW(hwnd, WM_NULL, 0, 0);
                    std::ofstream(gate) << "";
                });
            dlg.FindChildByName(L"btn_dirselect")->FireCommand();
            other.join();
            EXPECT_EQ(setting.m_outdir, expected);
            EXPECT_EQ(std::wstring(dlg.FindChildByName(L"edit_outdir")->GetWindowText().c_str()), expected);
            EXPECT_TRUE(IsWindowEnabled(hwnd)) << "enabled again after the chooser";
        });

    // Cancelled: nothing changes.
    std::ofstream(script) << "#!/bin/sh\nexit 1\n";
    // Rewriting the script keeps its mode, so it can still be run, and VNSM_FOLDER_CHOOSER still
    // names it. The record holds the folder from the first dialog, so a cancel that cleared
    // m_outdir would show.
    WithDialog([&](SDlgSetting& dlg) { dlg.FindChildByName(L"btn_dirselect")->FireCommand(); });
    EXPECT_EQ(setting.m_outdir, expected);
}

TEST_F(Setting, TheTipShowsBesideTheQuestionMarkWhileThePointerRestsThere)
{
    WithDialog(
        [&](SDlgSetting& dlg)
        {
            SWindow* question = dlg.FindChildByName(L"btn_fullrenderQ");
            ASSERT_TRUE(question && dlg.GetHoverTip() && dlg.GetHoverTip()->m_hWnd);
            const HWND tip = dlg.GetHoverTip()->m_hWnd;
            EXPECT_FALSE(IsWindowVisible(tip)) << "hidden until hovered";
            auto fire = [&](int id)
            {
                EventArgs e(question, id);
                e.bubbleUp = false; // as the host sends hover events
                question->FireEvent(e);
            };
            fire(EVT_MOUSE_HOVER);
            EXPECT_TRUE(IsWindowVisible(tip));
            const CRect q = question->GetWindowRect();
            // The tip's left edge meets the mark's right edge, and its top lies 15 above the
            // mark's. A mark with right 116 and top 200 gives (116, 185) in the dialog;
            // ClientToScreen then adds the dialog's position, as GetWindowRect reports screen
            // coordinates.
            POINT expected{q.right, q.top - 15};
            ClientToScreen(dlg.m_hWnd, &expected);
            RECT placed{};
            GetWindowRect(tip, &placed);
            EXPECT_EQ(placed.left, expected.x);
            EXPECT_EQ(placed.top, expected.y);
            EXPECT_EQ(placed.right - placed.left, 255) << "shown at its own size";
            fire(EVT_MOUSE_LEAVE);
            EXPECT_FALSE(IsWindowVisible(tip));
        });
}
