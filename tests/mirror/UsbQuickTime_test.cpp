/*
 * Tests how the receiver of a phone's screen and sound reacts to the capture library's calls, made
 * here directly from the test. Formats start the streams, data calls fill bounded queues, and
 * progress and daemon requests go on to a notify object. Without a format nothing empties a queue,
 * which lets the tests fill one to its limit: sound beyond it is dropped, while a picture holds
 * the caller until Stop.
 */
#include "mirror/ios/UsbQuickTime.h"

#include "mirror/media/FFmpeg.h"
#include "platform/win/DebugOutput.h"
#include "tests/support/RecordingQuickTimeNotify.h"

#include <future>
#include <gtest/gtest.h>

namespace
{
// The library's calls made directly, as its thread would, with no capture running.
class UsbQuickTimeCalls : public ::testing::Test
{
protected:
    void SetUp() override { m_usb.SetNotify(&m_notify, &m_notify); }

    // Declared before m_usb so that it is destroyed after it, since m_usb is given pointers to it.
    vnsm_test::RecordingQuickTimeNotify m_notify;
    IOS::UsbQuickTime m_usb;
};

TEST_F(UsbQuickTimeCalls, OnlyTheFirstFormatsCount)
{
    m_usb.OnVideoFormat(320, 240);
    m_usb.OnVideoFormat(640, 480);
    m_usb.OnAudioFormat(2, 16, 48000);
    m_usb.OnAudioFormat(1, 16, 44100);
    // Four format calls, but a single start.
    EXPECT_EQ(m_notify.Events(), (std::vector<std::string>{"started"}));

    // CopyParameters hands out a copy that the caller must free; it returns null as long as no
    // format was accepted.
    AVCodecParameters* video = m_usb.VideoStream().CopyParameters();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    EXPECT_EQ(video->extradata_size, 0);
    avcodec_parameters_free(&video);
    AVCodecParameters* audio = m_usb.AudioStream().CopyParameters();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec_id, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(audio->sample_rate, 48000);
    EXPECT_EQ(audio->ch_layout.nb_channels, 2);
    EXPECT_EQ(audio->extradata_size, 0);
    avcodec_parameters_free(&audio);
    EXPECT_TRUE(m_usb.VideoStream().IsPumping());
    EXPECT_TRUE(m_usb.AudioStream().IsPumping());
}

TEST_F(UsbQuickTimeCalls, ProgressAndDaemonRequestsGoToTheWindowOrNowhere)
{
    m_usb.OnUsbMuxd(false);
    m_usb.OnProgress(25, 1);
    m_usb.Unnamed6(7);
    m_usb.OnUsbMuxd(true);
    EXPECT_EQ(m_notify.Events(), (std::vector<std::string>{"usbmuxd:0", "progress:25", "usbmuxd:1"}));
    // The first argument receives progress and daemon requests. With null there, both calls below
    // must pass without an event, so the count stays at 3.
    m_usb.SetNotify(nullptr, &m_notify);
    m_usb.OnProgress(50, 2);
    m_usb.OnUsbMuxd(false);
    EXPECT_EQ(m_notify.Events().size(), 3u);
}

TEST_F(UsbQuickTimeCalls, AFullSoundQueueDropsThePacket)
{
    // No format yet, so no pump takes packets out: the queue holds 30.
    std::vector<std::wstring> lines;
    auto sink = DebugOutput::SetSink([&](const std::wstring& line) { lines.push_back(line); });
    const std::uint8_t pcm[16] = {};
    // One packet more than fits: the 31st finds the queue full and causes the single debug line
    // expected below.
    for (int i = 0; i < 31; ++i)
        m_usb.OnAudioData(pcm, sizeof pcm);
    m_usb.OnAudioData(nullptr, 0); // nothing to copy: nothing queued, nothing said
    DebugOutput::SetSink(sink);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"推送失败"}));
}

// The sound output gets no rate or channel count it cannot take; the phone's sound is then
// dropped without being queued.
TEST(UsbQuickTime, SoundFormatsOutsideTheOutputsRangeLeaveTheConnectionSilent)
{
    // 7999 and 192001 lie just outside the accepted rates, 0 and 9 just outside the channel
    // counts. The loop at the end takes the limits themselves, 1 channel at 8000 and 8 at 192000.
    const std::vector<std::pair<int, int>> refused = {{2, 1},     {2, 0},     {2, 7999},  {2, 192001},
                                                      {2, -8000}, {0, 48000}, {9, 48000}, {-2, 48000}};
    for (const auto& [channels, rate] : refused)
    {
        SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(rate));
        IOS::UsbQuickTime usb;
        usb.OnAudioFormat(channels, 16, rate);
        EXPECT_FALSE(usb.AudioStream().IsPumping());
        EXPECT_EQ(usb.AudioStream().CopyParameters(), nullptr);
        usb.OnAudioFormat(2, 16, 48000); // only the first format counts
        EXPECT_FALSE(usb.AudioStream().IsPumping());
        std::vector<std::wstring> lines;
        auto sink = DebugOutput::SetSink([&](const std::wstring& line) { lines.push_back(line); });
        const std::uint8_t pcm[16] = {};
        // Runs one time more than the queue has places. Had the packets been queued, the last
        // would have found it full and written a line, so silence shows that none went in.
        for (int i = 0; i <= IOS::UsbQuickTime::kAudioQueuePackets; ++i)
            usb.OnAudioData(pcm, sizeof pcm);
        DebugOutput::SetSink(sink);
        EXPECT_TRUE(lines.empty()) << "refused sound was queued";
    }
    for (const auto& [channels, rate] : std::vector<std::pair<int, int>>{{1, 8000}, {8, 192000}})
    {
        IOS::UsbQuickTime usb;
        usb.OnAudioFormat(channels, 16, rate);
        EXPECT_TRUE(usb.AudioStream().IsPumping());
    }
}

TEST_F(UsbQuickTimeCalls, AFullPictureQueueHoldsTheLibraryUntilTheStop)
{
    // No format yet, so no pump takes packets out: the fourth picture waits for room.
    const std::uint8_t nal[8] = {0, 0, 0, 1, 0x65, 1, 2, 3};
    for (int i = 0; i < IOS::UsbQuickTime::kVideoQueuePackets; ++i)
        m_usb.OnVideoData(nal, sizeof nal);
    // Needs its own thread because the call blocks; launch::async rules out a deferred run on the
    // waiting thread. The future's destructor also waits for the call, so the test cannot end
    // while it is held.
    auto held = std::async(std::launch::async, [&] { m_usb.OnVideoData(nal, sizeof nal); });
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(m_usb.IsStopped());
    m_usb.Stop();
    EXPECT_TRUE(m_usb.IsStopped());
    // Stop must free the held call. The 30 seconds are only a ceiling for a slow machine.
    EXPECT_EQ(held.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    m_usb.WaitStop(); // nothing started: returns at once
}
} // namespace
