// One mirror window under X over the real USB launcher, with the simulated adb and phone as child
// processes, recording and taking screenshots with the formats chosen in the settings dialog:
// ffprobe reads each recording with the container's codec, sound where the container takes it
// and the length recorded; screenshots show a picture the phone sent; two in one second get
// "(1)"; unplugging the phone mid-recording still leaves a readable file.
#include "windows/mirror/SDlgFrame.h"

#include "platform/soui/controls/SComboBox.h"
#include "tests/support/Ffprobe.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/MirrorWindowFixture.h"
#include "tests/support/RecordedFile.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "utility/TextConv.h"
#include "windows/settings/SDlgSetting.h"

extern "C"
{
#include <libavutil/frame.h>
}
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace SOUI;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace
{
std::wstring FixedStamp()
{
    return L"20240101_120000";
}

// The number a decoded picture carries, read at the phone's size.
int NumberOf(const vnsm_test::RgbPicture& picture)
{
    if (picture.width <= 0 || picture.height <= 0)
        return -1;
    constexpr int kPhoneW = MirrorWindowRig::kPhoneW, kPhoneH = MirrorWindowRig::kPhoneH;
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

class RecordingGui : public MirrorWindowFixture
{
protected:
    RecordingGui() : MirrorWindowFixture(1280, 1024) {}
    void BeforeKit() override
    {
        MirrorWindowFixture::BeforeKit();
        ::setenv("VNSM_DESKTOP_DIR", home.Path("desktop").c_str(), 1);
    }
    void TearDown() override
    {
        SDlgFrame::SetTimeStampSource(nullptr);
        MirrorWindowFixture::TearDown();
    }
    // The phone mirrored into a frame of its own.
    void Connect()
    {
        ASSERT_NO_FATAL_FAILURE(StartMirror(*app, {.tracePictures = true}));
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
    SWindow* Button(const wchar_t* name) { return frame->FindChildByName(L"tab_normal_right")->FindChildByName(name); }
    // The seconds the record button's clock shows ("hh:mm:ss"), or -1 while it shows none. A tick
    // that comes late skips a second on the clock: waits are for at least a time.
    int RecordedSeconds()
    {
        const std::wstring text = Button(L"btn_screenrecord")->GetWindowText().c_str();
        unsigned h = 0, m = 0, s = 0;
        if (text.size() != 8 || std::swscanf(text.c_str(), L"%2u:%2u:%2u", &h, &m, &s) != 3)
            return -1;
        return static_cast<int>(h * 3600 + m * 60 + s);
    }
    // The result tip's text. The tip shows for three seconds, which a busy machine may pass in one
    // turn of the loop; its text stays.
    SWindow* TipText() { return frame->FindChildByName(L"wnd_showsucces")->Children()[1]; }
    // Before a job: the result it will name, and a tip with no text yet.
    std::wstring BeforeJob()
    {
        TipText()->SetWindowText(L"");
        return frame->GetLastResultPath();
    }
    // Waits for the result tip of a job that ends and returns the file it names.
    std::string AwaitResult(const std::wstring& before, const wchar_t* told)
    {
        EXPECT_TRUE(Until([&] { return frame->GetLastResultPath() != before; }, std::chrono::seconds(60)));
        EXPECT_EQ(std::wstring(TipText()->GetWindowText().c_str()), told);
        return WideToUtf8(frame->GetLastResultPath());
    }
    std::string Outdir() const { return home.Path("out/Selvarinth Screen Mirroring"); }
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
        const std::wstring before = BeforeJob();
        // The recording starts and stops somewhere inside each click, which on a busy machine
        // takes a while (the start also repaints the buttons): the file lasts at least from the
        // end of the first click to the start of the second, at most from the start of the first
        // to the end of the second.
        const auto startClick = Clock::now();
        Button(L"btn_screenrecord")->FireCommand();
        const auto started = Clock::now();
        ASSERT_EQ(Button(L"btn_screenrecord")->GetWindowText(), L"00:00:00") << "recording";
        // The clock runs on the buttons meanwhile.
        ASSERT_TRUE(Until([&] { return RecordedSeconds() >= 2; }));
        const auto stopClick = Clock::now();
        Button(L"btn_screenrecord")->FireCommand();
        const auto stopped = Clock::now();
        const double atLeast = std::chrono::duration<double>(stopClick - started).count();
        const double atMost = std::chrono::duration<double>(stopped - startClick).count();
        EXPECT_TRUE(Button(L"btn_screenrecord")->IsDisabled(TRUE)) << "disabled until the result";
        const std::string path = AwaitResult(before, L"Recording finished!");
        EXPECT_FALSE(Button(L"btn_screenrecord")->IsDisabled(TRUE));
        EXPECT_EQ(fs::path(path).parent_path().string(), Outdir());
        EXPECT_EQ(fs::path(path).extension().string(), std::string(".") + r.extension);
        EXPECT_EQ(fs::path(path).filename().string().rfind("VID", 0), 0u);
        const vnsm_test::FfprobeReport probe = vnsm_test::RunFfprobe(path);
        ASSERT_TRUE(probe.ok) << path;
        ASSERT_NE(probe.Find("video"), nullptr);
        EXPECT_EQ(probe.Find("video")->at("codec_name"), r.video);
        EXPECT_EQ(probe.Count("audio"), r.sound ? 1 : 0);
        // A frame's length and the sound encoder's own delay either side.
        EXPECT_GE(probe.duration, atLeast - 0.5);
        EXPECT_LE(probe.duration, atMost + 0.5);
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
        const std::wstring before = BeforeJob();
        Button(L"btn_screenshot")->FireCommand();
        const std::string path = AwaitResult(before, L"Screenshot taken!");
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
        const std::wstring before = BeforeJob();
        Button(L"btn_screenshot")->FireCommand();
        names.push_back(fs::path(AwaitResult(before, L"Screenshot taken!")).filename().string());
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
    ASSERT_TRUE(Until([&] { return RecordedSeconds() >= 2; }));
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
