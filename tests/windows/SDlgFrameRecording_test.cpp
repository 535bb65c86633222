// The mirror window's output files on the headless kit, with a fixed clock: eleven screenshots
// in one second find no name for the eleventh, which fails with the "initialisation failed" box
// and leaves no file behind; an output folder that cannot be made sends the file to the desktop
// product folder, which is made, and tells the user so. A mirror window of the main window's
// with pictures in its recorder: the record buttons of both bars keep an icon and show their text
// whole while idle, recording and after the result, at 100, 125 and 150 %; a job that fails after
// the window began to close is told on the main window.
#include "windows/mirror/SDlgFrame.h"

#include "tests/support/CacheFeeder.h"
#include "tests/support/FrameStoppedPage.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/UiThread.h"
#include "tests/support/BonjourService.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/DpiFunctions.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/SDlgPlayWnd.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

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

bool Holds(const std::vector<std::wstring>& texts, const std::wstring& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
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

namespace
{
// Files of this process may not grow past one byte while it lives: a disk that is full.
class FullDisk
{
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_was);
        m_signal = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead
        rlimit one = m_was;
        one.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &one);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_was);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_was{};
    void (*m_signal)(int) = nullptr;
};

// The main window with pages that end at once; mirror windows made by it as for a phone, at a
// given scale, their first picture shown and a phone's pictures arriving in their recorder.
class FrameJobs : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // The program's font and skins, as its start-up loads them.
        ASSERT_TRUE(SUiContext::Get().LoadUiDef(L"UIDEF:XML_INIT"));
        MessageCore::SetLoopEnded(false);
        RegisterProgramClassesAfterWebEngine();
        ::setenv("VNSM_COMMON_APPDATA_DIR", (dir.Path() / "appdata").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        ::setenv("VNSM_DESKTOP_DIR", (dir.Path() / "desktop").c_str(), 1);
        CMainDlg::SetPageMaker(
            [this](CMainDlg::PageKind kind)
            { return std::make_unique<FrameStoppedPage>(kind == CMainDlg::PageAndroid ? &stopped : nullptr); });
        SetDpiAwareness(1);
        main = CMainDlg::GetInstance();
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        handler.Attach(new CSouiRealWndHandler);
        app->SetRealWndHandler(handler);
        main->SetRealWndHandler(handler);
        main->GetSetting().m_outdir = Utf8ToWide((dir.Path() / "out").string());
        Drain();
    }
    void TearDown() override
    {
        Close();
        Drain();
        SetWindowDpiHook(nullptr);
        main->SetRealWndHandler(nullptr);
        CMainDlg::ReleaseInstance();
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        DialogKitTest::TearDown();
    }
    void Open(int scale)
    {
        const UINT dpi = static_cast<UINT>(96 * scale / 100);
        SetWindowDpiHook([dpi](HWND) { return dpi; });
        ASSERT_EQ(SendMessageW(main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play),
                               reinterpret_cast<LPARAM>(&frame)),
                  0);
        ASSERT_TRUE(play && frame);
        ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
        // The display's scale reaches the window as a change of DPI.
        RECT at{};
        GetWindowRect(frame->m_hWnd, &at);
        SendMessageW(frame->m_hWnd, WM_DPICHANGED, (dpi << 16) | dpi, reinterpret_cast<LPARAM>(&at));
        Drain();
        ASSERT_EQ(frame->GetRoot()->GetScale(), scale);
        // The first picture, as the connection's thread reports it.
        std::atomic<bool> done{false};
        std::thread t(
            [&]
            {
                frame->OnStarted();
                done = true;
                PostThreadMessageW(ui, WM_NULL, 0, 0);
            });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        t.join();
        Drain();
        // The tool bar's hint of a new installation is put away, as the user does.
        if (SWindow* know = frame->FindChildByName(L"wnd_iknow"); know && know->IsVisible(TRUE))
            know->FireCommand();
        Drain();
        feeder = std::make_unique<vnsm_test::CacheFeeder>(frame->GetMediaCache(), 320, 240);
        ASSERT_TRUE(feeder->WaitForPicture());
    }
    // The window ends as when its phone goes; the page's part waits for its stop.
    void Close()
    {
        if (!frame)
            return;
        const int before = stopped.load();
        frame->Teardown();
        EXPECT_TRUE(PumpUntil([&] { return stopped.load() == before + 1; }, std::chrono::seconds(60)));
        Destroy();
    }
    // The windows of a frame that has stopped.
    void Destroy()
    {
        feeder.reset();
        frame->DestroyWindow();
        delete frame;
        play->DestroyWindow();
        frame = nullptr;
        play = nullptr;
    }
    SWindow* Bar(bool full, const wchar_t* name)
    {
        return frame->FindChildByName(full ? L"tab_max_right" : L"tab_normal_right")->FindChildByName(name);
    }
    // Pixels of the record icon's ring (dark grey) or dot (red) in the upper part of the button as
    // drawn, above its caption (whose grey and orange are lighter anyway).
    int IconPixels(SWindow* button)
    {
        IBitmap* shown = frame->GetCanvas()->GetCurrentBitmap();
        const CRect r = button->GetWindowRect();
        const int bottom = std::min<int>(r.top + r.Height() * 6 / 10, static_cast<int>(shown->Height()));
        const int right = std::min<int>(r.right, static_cast<int>(shown->Width()));
        int n = 0;
        for (int y = std::max<int>(0, r.top); y < bottom; ++y)
            for (int x = std::max<int>(0, r.left); x < right; ++x)
            {
                const COLORREF c = shown->GetPixel(x, y);
                const int red = GetRValue(c), green = GetGValue(c), blue = GetBValue(c);
                const bool ring = std::max({red, green, blue}) <= 0x80 && std::max({red, green, blue}) - std::min({red, green, blue}) <= 16;
                const bool dot = red >= 0xC0 && green <= 0x70 && blue <= 0x70;
                n += ring || dot;
            }
        return n;
    }
    // The boxes open now: the main window's program message boxes, by owner.
    static std::vector<SDlgTipChina*> Boxes()
    {
        std::vector<SDlgTipChina*> boxes;
        for (SHostWnd* host : SHostWnd::Hosts())
            if (auto* box = dynamic_cast<SDlgTipChina*>(host))
                boxes.push_back(box);
        return boxes;
    }

    const DWORD ui = GetCurrentThreadId();
    ScratchDir dir;
    std::atomic<int> stopped{0};
    CMainDlg* main = nullptr;
    CAutoRefPtr<CSouiRealWndHandler> handler;
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    std::unique_ptr<vnsm_test::CacheFeeder> feeder;
};
} // namespace

TEST_F(FrameJobs, TheRecordButtonsKeepAnIconAndShowTheirTextWholeInEveryStateAtEachScale)
{
    std::vector<std::string> faults;
    for (const int scale : {100, 125, 150})
    {
        ASSERT_NO_FATAL_FAILURE(Open(scale));
        auto look = [&](const std::string& state)
        {
            for (const bool full : {false, true})
            {
                // Full screen and back, as the bar's own buttons do it.
                Bar(!full, full ? L"btn_max" : L"btn_restore")->FireCommand();
                Drain();
                SWindow* button = Bar(full, L"btn_screenrecord");
                const std::string where =
                    std::to_string(scale) + "% " + (full ? "full-screen" : "normal") + " bar, " + state;
                if (!button->IsVisible(TRUE))
                {
                    faults.push_back(where + ": the button is hidden");
                    continue;
                }
                const CRect at = button->GetWindowRect();
                for (const STextCut& cut : frame->FindTextCuts())
                    if (CRect().IntersectRect(cut.box, at))
                        faults.push_back(where + ": \"" + WideToUtf8(cut.text.c_str()) + "\" drawn in " +
                                         std::to_string(cut.box.Width()) + " needs " + std::to_string(cut.needed.cx));
                if (IconPixels(button) < 10)
                    faults.push_back(where + ": no icon");
            }
        };
        look("idle");
        Bar(false, L"btn_screenrecord")->FireCommand();
        ASSERT_EQ(Bar(true, L"btn_screenrecord")->GetWindowText(TRUE), L"00:00:00") << "recording";
        look("recording");
        Bar(false, L"btn_screenrecord")->FireCommand();
        ASSERT_TRUE(PumpUntil([&] { return !Bar(false, L"btn_screenrecord")->IsDisabled(TRUE); },
                              std::chrono::seconds(60)));
        EXPECT_NE(frame->GetLastResultPath(), L"") << "the recording failed";
        look("after the result");
        Close();
    }
    EXPECT_TRUE(faults.empty()) << [&]
    {
        std::string all;
        for (const std::string& f : faults)
            all += f + "\n";
        return all;
    }();
}

TEST_F(FrameJobs, AJobThatFailsAfterItsWindowBeganToCloseIsToldOnTheMainWindow)
{
    const struct
    {
        const char* job;
        bool recording;
        const wchar_t* headline;
    } cases[] = {{"recording", true, L"Recording failed"}, {"screenshot", false, L"Screenshot failed"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.job);
        ASSERT_NO_FATAL_FAILURE(Open(100));
        const int before = stopped.load();
        std::vector<std::vector<std::wstring>> seen; // texts of each box, owner first
        PostedSteps steps;
        std::function<void()> look = [&]
        {
            for (SDlgTipChina* box : Boxes())
            {
                seen.emplace_back();
                seen.back().push_back(box->GetOwnerWnd() == main->m_hWnd ? L"main" : L"other");
                CollectTexts(box->GetRoot(), seen.back());
                box->EndDialog(1);
            }
            if (stopped.load() == before)
                steps.Post(look);
        };
        {
            std::unique_ptr<FullDisk> full;
            if (c.recording)
            {
                Bar(false, L"btn_screenrecord")->FireCommand();
                ASSERT_EQ(Bar(false, L"btn_screenrecord")->GetWindowText(TRUE), L"00:00:00") << "recording";
                full = std::make_unique<FullDisk>();
            }
            else
            {
                full = std::make_unique<FullDisk>();
                Bar(false, L"btn_screenshot")->FireCommand();
                ASSERT_TRUE(Bar(false, L"btn_screenshot")->IsDisabled(TRUE)) << "the screenshot started";
            }
            // The phone goes: the window begins to close before the job's result is handled.
            frame->Teardown();
            steps.Post(look);
            ASSERT_TRUE(PumpUntil([&] { return stopped.load() == before + 1; }, std::chrono::seconds(60)));
        }
        Drain();
        ASSERT_EQ(seen.size(), 1u) << "one box";
        EXPECT_EQ(seen[0][0], L"main");
        EXPECT_TRUE(Holds(seen[0], L"Error")) << ::testing::PrintToString(seen[0]);
        EXPECT_TRUE(Holds(seen[0], c.headline)) << ::testing::PrintToString(seen[0]);
        EXPECT_GE(seen[0].size(), 5u) << "the headline, the message and where: " << ::testing::PrintToString(seen[0]);
        Destroy();
    }
}
