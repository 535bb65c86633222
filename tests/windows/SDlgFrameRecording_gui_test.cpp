// One mirror window under X over the real USB launcher, with the simulated adb and phone as child
// processes, recording and taking screenshots with the formats chosen in the settings dialog:
// ffprobe reads each recording with the container's codec, sound where the container takes it
// and the length recorded; screenshots show a picture the phone sent; two in one second get
// "(1)"; unplugging the phone mid-recording still leaves a readable file.
#include "windows/mirror/SDlgFrame.h"

#include "mirror/android/USBServerManager.h"
#include "platform/soui/controls/SComboBox.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlEventPump.h"
#include "tests/support/Ffprobe.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/RecordedFile.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TempHome.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/controls/SCtrlRealWnd.h"
#include "utility/MainThreadDispatcher.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/settings/SDlgSetting.h"

extern "C"
{
#include <libavutil/frame.h>
}
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>

using namespace SOUI;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace
{
constexpr int kPhoneW = 360;
constexpr int kPhoneH = 640;
const wchar_t* const kPhoneName = L"Simbrand Sim Phone";

std::wstring FixedStamp()
{
    return L"20240101_120000";
}

// The number a decoded picture carries, read at the phone's size.
int NumberOf(const vnsm_test::RgbPicture& picture)
{
    if (picture.width <= 0 || picture.height <= 0)
        return -1;
    AVFrame* gray = av_frame_alloc();
    gray->format = AV_PIX_FMT_GRAY8;
    gray->width = kPhoneW;
    gray->height = kPhoneH;
    if (av_frame_get_buffer(gray, 0) < 0)
    {
        av_frame_free(&gray);
        return -1;
    }
    for (int y = 0; y < kPhoneH; ++y)
        for (int x = 0; x < kPhoneW; ++x)
        {
            const std::uint8_t* p = picture.At(x * picture.width / kPhoneW, y * picture.height / kPhoneH);
            gray->data[0][y * gray->linesize[0] + x] = static_cast<std::uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
        }
    const int number = TestMedia::ReadPictureNumber(gray);
    av_frame_free(&gray);
    return number;
}

struct PageLog
{
    std::atomic<int> started{0};
    std::atomic<int> frameStopped{0};
    SDlgFrame* frame = nullptr;
    SDlgPlayWnd* play = nullptr;
};

// The device page's part: the window ends when the mirroring stops, and goes once stopped.
class EndingPage : public CPageHandlerBase
{
public:
    explicit EndingPage(PageLog* log) : m_log(log) {}
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result, DWORD mapId = 0) override
    {
        if (!m_log || mapId != 0 || !m_log->frame || wParam != reinterpret_cast<WPARAM>(m_log->frame))
            return FALSE;
        if (msg == UM_MIRROR_STARTED)
            ++m_log->started;
        else if (msg == UM_MIRROR_STOPPED)
            m_log->frame->Teardown();
        else if (msg == UM_FRAME_STOPPED)
        {
            ++m_log->frameStopped;
            m_log->frame->DestroyWindow();
            delete m_log->frame;
            m_log->frame = nullptr;
            m_log->play->DestroyWindow();
        }
        else
            return FALSE;
        result = 0;
        return TRUE;
    }

private:
    PageLog* m_log;
};

class RecordingGui : public DialogKitTest
{
protected:
    void BeforeKit() override
    {
        manualClock = false;
        RegisterProgramClassesAfterWebEngine();
        xvfb = std::make_unique<XvfbServer>(1280, 1024);
        ASSERT_TRUE(xvfb->Ok()) << "Xvfb did not start";
        ::setenv("VNSM_COMMON_APPDATA_DIR", home.Path("appdata").c_str(), 1);
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ::setenv("VNSM_PLATFORM_ROOT", home.Path("root").c_str(), 1);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        ::setenv("VNSM_HWENCPROBE", home.Path("no-probe").c_str(), 1);
        ::setenv("VNSM_DESKTOP_DIR", home.Path("desktop").c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override
    {
        SDlgFrame::SetTimeStampSource(nullptr);
        CMainDlg::ReleaseInstance();
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        DialogKitTest::TearDown();
        xvfb.reset();
    }
    bool Until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30))
    {
        const auto end = Clock::now() + bound;
        for (;;)
        {
            int code = 0;
            SMessageLoop::PumpPending(&code);
            if (done())
                return true;
            if (Clock::now() > end)
                return false;
            SdlEventPump::ForThisThread().Wait(20);
        }
    }
    // The phone mirrored into a frame of its own.
    void Connect()
    {
        sim.Write("devices.txt", "FAKE0001\tdevice\n");
        sim.Write("screen", std::to_string(kPhoneW) + "x" + std::to_string(kPhoneH));
        sim.Write("fps", "30");
        sim.Write("trace", "");
        const std::string serverFile = home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server bytes");
        handler.Attach(new CSouiRealWndHandler);
        app->SetRealWndHandler(handler);
        CMainDlg::SetPageMaker([this](CMainDlg::PageKind kind)
                               { return std::make_unique<EndingPage>(kind == CMainDlg::PageAndroid ? &log : nullptr); });
        main = CMainDlg::GetInstance();
        main->SetRealWndHandler(handler);
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        Until([] { return true; });
        SDlgPlayWnd* play = nullptr;
        ASSERT_EQ(SendMessageW(main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play),
                               reinterpret_cast<LPARAM>(&frame)),
                  0);
        log.frame = frame;
        log.play = play;
        Android::USBServerManager* usb = frame->CreateUsbServerManager(kPhoneName);
        Android::UsbLaunchSettings settings;
        settings.serverFile = Utf8ToWide(serverFile);
        usb->SetSettings(settings);
        usb->Options().max_size = L"1920";
        frame->StartAndroidSession(false);
        usb->Start(L"FAKE0001", kPhoneName);
        ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
        ASSERT_TRUE(Until([&] { return frame->IsMirrorStarted() && log.started.load() == 1; }));
        // Pictures reach the recorder's cache before the first job.
        ASSERT_TRUE(Until([&] { return LoggedPictures().size() > 15; }));
    }
    // Chooses combo box items in the settings dialog, as the user does.
    void ChooseInDialog(const std::vector<std::pair<const wchar_t*, int>>& items)
    {
        SDlgSetting dlg(main->GetSetting());
        PostedSteps steps;
        steps.Post(
            [&]
            {
                for (const auto& [name, item] : items)
                    dlg.FindChildByName<SComboBox>(name)->SetCurSel(item);
                dlg.EndDialog(8);
            });
        dlg.DoModal(main->m_hWnd);
        // The dialog's loop ran as this thread's outermost one, which then counts as ended (and
        // sends from other threads would be dropped); the program runs it inside its main loop.
        MessageCore::SetLoopEnded(false);
    }
    std::set<int> LoggedPictures()
    {
        std::set<int> numbers;
        for (const auto& entry : fs::directory_iterator(sim.Dir().Path()))
            if (entry.path().filename().string().rfind("frames", 0) == 0)
                for (const std::string& line : sim.Lines(entry.path().filename().string()))
                    numbers.insert(std::atoi(line.c_str()));
        return numbers;
    }
    SWindow* Button(const wchar_t* name) { return frame->FindChildByName(L"tab_normal_right")->FindChildByName(name); }
    // Waits for the result tip of a job that ends and returns the file it names.
    std::string AwaitResult(const std::wstring& before)
    {
        EXPECT_TRUE(Until([&] { return frame->GetLastResultPath() != before; }, std::chrono::seconds(60)));
        EXPECT_TRUE(frame->FindChildByName(L"wnd_showsucces")->IsVisible());
        return WideToUtf8(frame->GetLastResultPath());
    }
    std::string Outdir() const { return home.Path("out/Selvarinth Screen Mirroring"); }

    TempHome home;
    vnsm_test::SimDevices sim;
    std::unique_ptr<XvfbServer> xvfb;
    CAutoRefPtr<CSouiRealWndHandler> handler;
    PageLog log;
    CMainDlg* main = nullptr;
    SDlgFrame* frame = nullptr;
};
} // namespace

TEST_F(RecordingGui, EachFormatRecordsAndEachPictureFormatShowsAPhonePicture)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    main->GetSetting().m_outdir = Utf8ToWide(Outdir());
    main->GetSetting().m_audio = 0;

    const struct
    {
        int item;
        const char* extension;
        const char* video;
        bool sound;
    } recordings[] = {
        {0, "mp4", "h264", true}, {1, "avi", "mpeg4", true}, {3, "flv", "flv1", true},
        {2, "wmv", "msmpeg4v3", true}, {4, "gif", "gif", false},
    };
    for (const auto& r : recordings)
    {
        SCOPED_TRACE(r.extension);
        // Hardware encoding off: each container's own codec.
        ChooseInDialog({{L"cbx_recordfmt", r.item}, {L"cbx_hardcord", 1}, {L"cbx_audio", 0}});
        const std::wstring before = frame->GetLastResultPath();
        Button(L"btn_screenrecord")->FireCommand();
        const auto started = Clock::now();
        ASSERT_EQ(Button(L"btn_screenrecord")->GetWindowText(), L"00:00:00") << "recording";
        // The clock runs on the buttons meanwhile.
        ASSERT_TRUE(Until([&] { return Button(L"btn_screenrecord")->GetWindowText() == L"00:00:02"; }));
        Button(L"btn_screenrecord")->FireCommand();
        const double recorded = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_TRUE(Button(L"btn_screenrecord")->IsDisabled(TRUE)) << "disabled until the result";
        const std::string path = AwaitResult(before);
        EXPECT_FALSE(Button(L"btn_screenrecord")->IsDisabled(TRUE));
        EXPECT_EQ(fs::path(path).parent_path().string(), Outdir());
        EXPECT_EQ(fs::path(path).extension().string(), std::string(".") + r.extension);
        EXPECT_EQ(fs::path(path).filename().string().rfind("VID", 0), 0u);
        const vnsm_test::FfprobeReport probe = vnsm_test::RunFfprobe(path);
        ASSERT_TRUE(probe.ok) << path;
        ASSERT_NE(probe.Find("video"), nullptr);
        EXPECT_EQ(probe.Find("video")->at("codec_name"), r.video);
        EXPECT_EQ(probe.Count("audio"), r.sound ? 1 : 0);
        EXPECT_NEAR(probe.duration, recorded, 0.5);
    }

    // Screenshots: a picture the phone sent, in each format.
    const struct
    {
        int item;
        const char* extension;
    } shots[] = {{0, "png"}, {1, "jpg"}, {2, "bmp"}};
    for (const auto& s : shots)
    {
        SCOPED_TRACE(s.extension);
        ChooseInDialog({{L"cbx_screenfmt", s.item}});
        const std::wstring before = frame->GetLastResultPath();
        Button(L"btn_screenshot")->FireCommand();
        const std::string path = AwaitResult(before);
        EXPECT_EQ(fs::path(path).extension().string(), std::string(".") + s.extension);
        const auto pictures = vnsm_test::DecodePictures(path, 1);
        ASSERT_EQ(pictures.size(), 1u) << path;
        const int number = NumberOf(pictures[0]);
        EXPECT_GE(number, 0);
        EXPECT_TRUE(LoggedPictures().count(number)) << number << " is no picture the phone sent";
    }

    // Two in one second: the second gets "(1)".
    SDlgFrame::SetTimeStampSource(&FixedStamp);
    ChooseInDialog({{L"cbx_screenfmt", 0}});
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i)
    {
        const std::wstring before = frame->GetLastResultPath();
        Button(L"btn_screenshot")->FireCommand();
        names.push_back(fs::path(AwaitResult(before)).filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PIC20240101_120000.png", "PIC20240101_120000(1).png"}));

    frame->Teardown();
    ASSERT_TRUE(Until([&] { return log.frameStopped.load() == 1 && !log.frame; }));
    frame = nullptr;
}

TEST_F(RecordingGui, UnpluggingMidRecordingStillLeavesAReadableFile)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    main->GetSetting().m_outdir = Utf8ToWide(Outdir());
    ChooseInDialog({{L"cbx_recordfmt", 0}, {L"cbx_hardcord", 1}});
    Button(L"btn_screenrecord")->FireCommand();
    ASSERT_TRUE(Until([&] { return Button(L"btn_screenrecord")->GetWindowText() == L"00:00:02"; }));
    sim.Write("unplug", "");
    ASSERT_TRUE(Until([&] { return log.frameStopped.load() == 1 && !log.frame; }, std::chrono::seconds(60)))
        << "stop thread " << (log.frame && log.frame->HasStopThread()) << ", boxes " << CModalDlgStack::GetInstance().Count()
        << ", button " << (log.frame ? WideToUtf8(Button(L"btn_screenrecord")->GetWindowText().c_str()) : "-");
    frame = nullptr;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(Outdir()))
        files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    const vnsm_test::FfprobeReport probe = vnsm_test::RunFfprobe(files[0]);
    ASSERT_TRUE(probe.ok) << files[0];
    ASSERT_NE(probe.Find("video"), nullptr);
    EXPECT_EQ(probe.Find("video")->at("codec_name"), "h264");
    EXPECT_GT(probe.duration, 0.5);
}
