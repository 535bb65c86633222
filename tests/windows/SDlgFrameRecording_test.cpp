// The mirror window's output files on the headless kit, with a fixed clock: eleven screenshots
// in one second find no name for the eleventh, which fails with the "initialisation failed" box
// and leaves no file behind; an output folder that cannot be made sends the file to the desktop
// product folder, which is made, and tells the user so.
#include "windows/mirror/SDlgFrame.h"

#include "tests/support/ScratchDir.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/BonjourService.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace SOUI;
namespace fs = std::filesystem;

namespace
{
std::wstring FixedStamp()
{
    return L"20240101_120000";
}

void Drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Every text shown in a window's tree, top to bottom.
void CollectTexts(SWindow* w, std::vector<std::wstring>& texts)
{
    if (!w->GetWindowText().empty())
        texts.emplace_back(w->GetWindowText().c_str());
    for (SWindow* child : w->Children())
        CollectTexts(child, texts);
}

class FrameFiles : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        MessageCore::SetLoopEnded(false);
        RegisterProgramClassesAfterWebEngine();
        ::setenv("VNSM_COMMON_APPDATA_DIR", (dir.Path() / "appdata").c_str(), 1);
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        // The iPhone page starts its receiver at once when Bonjour runs.
        vnsm_test::PutBonjourService(SERVICE_RUNNING);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        ::setenv("VNSM_DESKTOP_DIR", (dir.Path() / "desktop").c_str(), 1);
        main = CMainDlg::GetInstance();
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        Drain();
        SDlgFrame::SetTimeStampSource(&FixedStamp);
        frame = new SDlgFrame;
        frame->Create(nullptr);
        SendMessageW(frame->m_hWnd, WM_INITDIALOG, 0, 0);
    }
    void TearDown() override
    {
        SDlgFrame::SetTimeStampSource(nullptr);
        frame->DestroyWindow();
        delete frame;
        Drain();
        CMainDlg::ReleaseInstance();
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        DialogKitTest::TearDown();
    }
    // Clicks the screenshot button and returns the texts of the boxes it brings up, in order,
    // closing each; the step looks again until `expected` boxes came (a bounded number of turns).
    std::vector<std::vector<std::wstring>> ShotBoxes(size_t expected)
    {
        std::vector<std::vector<std::wstring>> boxes;
        PostedSteps steps;
        int turns = 0;
        std::function<void()> readBox = [&]
        {
            const HWND top = CModalDlgStack::GetInstance().IsEmpty() ? nullptr
                                                                     : CModalDlgStack::GetInstance().GetTopParent();
            if (auto* box = top ? dynamic_cast<SDlgTipChina*>(
                                      reinterpret_cast<SHostWnd*>(GetWindowLongPtrW(top, GWLP_USERDATA)))
                                : nullptr)
            {
                boxes.emplace_back();
                CollectTexts(box->GetRoot(), boxes.back());
                box->EndDialog(1);
            }
            if (boxes.size() < expected && ++turns < 10000)
                steps.Post(readBox);
        };
        steps.Post(readBox);
        frame->FindChildByName(L"btn_screenshot")->FireCommand();
        Drain();
        return boxes;
    }
    static bool Holds(const std::vector<std::wstring>& texts, const std::wstring& text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::set<std::string> Files(const fs::path& folder)
    {
        std::set<std::string> names;
        if (fs::is_directory(folder))
            for (const auto& e : fs::directory_iterator(folder))
                names.insert(e.path().filename().string());
        return names;
    }

    ScratchDir dir;
    CMainDlg* main = nullptr;
    SDlgFrame* frame = nullptr;
};
} // namespace

TEST_F(FrameFiles, TheEleventhShotOfOneSecondGetsNoNameFailsAndLeavesNoFile)
{
    const fs::path out = dir.Path() / "out";
    fs::create_directories(out);
    main->GetSetting().m_outdir = Utf8ToWide(out.string());
    std::set<std::string> taken{"PIC20240101_120000.png"};
    std::ofstream(out / "PIC20240101_120000.png") << "earlier";
    for (int n = 1; n <= 9; ++n)
    {
        const std::string name = "PIC20240101_120000(" + std::to_string(n) + ").png";
        std::ofstream(out / name) << "earlier";
        taken.insert(name);
    }
    const auto boxes = ShotBoxes(1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Holds(boxes[0], L"Initialization failed")) << ::testing::PrintToString(boxes[0]);
    EXPECT_TRUE(Holds(boxes[0], L"Error"));
    EXPECT_EQ(Files(out), taken) << "no file was added";
    EXPECT_FALSE(frame->FindChildByName(L"btn_screenshot")->IsDisabled(TRUE)) << "the buttons stay as they were";
}

TEST_F(FrameFiles, AFailedStartTakesItsReservedNameAwayAgain)
{
    // No picture has come yet: the encoder cannot start, the name it had is free again.
    const fs::path out = dir.Path() / "out";
    main->GetSetting().m_outdir = Utf8ToWide(out.string());
    const auto boxes = ShotBoxes(1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Holds(boxes[0], L"Initialization failed")) << ::testing::PrintToString(boxes[0]);
    EXPECT_TRUE(fs::is_directory(out)) << "the output folder is made along its path";
    EXPECT_TRUE(Files(out).empty()) << ::testing::PrintToString(Files(out));
}

TEST_F(FrameFiles, AnOutputFolderThatCannotBeMadeSendsTheFileToTheDesktopFolderAndSaysSo)
{
    // A plain file stands where the folder would be.
    std::ofstream(dir.Path() / "blocked") << "a file";
    main->GetSetting().m_outdir = Utf8ToWide((dir.Path() / "blocked" / "out").string());
    const auto boxes = ShotBoxes(2);
    const fs::path desktopFolder = dir.Path() / "desktop" / "Selvarinth Screen Mirroring";
    EXPECT_TRUE(fs::is_directory(desktopFolder)) << "the desktop product folder is made";
    // The job's own box (no picture yet) and the folder notice, both shown.
    ASSERT_EQ(boxes.size(), 2u);
    std::vector<std::wstring> all = boxes[0];
    all.insert(all.end(), boxes[1].begin(), boxes[1].end());
    EXPECT_TRUE(Holds(all, L"The folder could not be created in the output folder set. This time the file goes to "
                           L"the desktop."))
        << ::testing::PrintToString(all);
    EXPECT_TRUE(Holds(all, L"Please choose a valid output folder in the settings."));
}
