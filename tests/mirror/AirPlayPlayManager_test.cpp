// One AirPlay connection object, driven as the receiver drives it: formats start the pumps,
// stills switch the picture decoder, a full picture queue holds the library's thread until the
// stop, the end is reported once by whoever ends it, and nothing runs after the stop.
#include "mirror/ios/AirPlayPlayManager.h"
#include "mirror/ios/AirPlayServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "platform/win/DebugOutput.h"
#include "tests/support/GatedPacketSink.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <mutex>

using TestMedia::GatedPacketSink;
using vnsm_test::RecordingServerNotify;

namespace
{
using Clock = std::chrono::steady_clock;

// A connection object as its window sets it up, initialised by a receiver that runs no
// library connection (its disconnect requests reach nobody).
struct Connection
{
    // The recorder and both sinks go in before Init. Without Init no event is recorded at all, and
    // with it a connection's events open with "started", so the recorder has to be in place by
    // then.
    Connection()
    {
        connection.SetServerNotify(&notify);
        connection.VideoStream().AddSink(&video);
        connection.AudioStream().AddSink(&audio);
        connection.Init(&receiver, 7);
    }
    // The window's end: stop, the library's report, the wait.
    void End()
    {
        // The order matters twice. Stop comes first so that the disconnect counts as the window's
        // own end and not as the phone's, which would add "error:msg:mirror". OnDisconnect comes
        // before WaitStop because without it the wait runs on to kDisconnectWaitMs.
        connection.Stop();
        connection.OnDisconnect();
        connection.WaitStop();
    }

    // Members are destroyed in reverse order, so the connection goes first, while the receiver,
    // the recorder and the sinks it was given pointers to still exist. Keep it declared last.
    vnsm_test::SimDevices sim;
    IOS::AirPlayServerManager receiver;
    RecordingServerNotify notify;
    GatedPacketSink video, audio;
    IOS::AirPlayPlayManager connection;
};

const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
const std::uint8_t kData[] = {1, 2, 3};
} // namespace

// Runs the same end in both orders. The call that comes first, Stop or OnDisconnect, decides
// whether the error event is sent; the later one must add nothing, so both lists hold a single
// "stopped".
TEST(AirPlayPlayManager, EndsAreReportedOnceByWhoeverEndsIt)
{
    struct Case
    {
        const char* name;
        bool byWindow;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"phone ends", false, {"started", "error:msg:mirror", "stopped"}},
        {"window ends", true, {"started", "stopped"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Connection t;
        if (c.byWindow)
        {
            t.connection.Stop();
            t.connection.Stop(); // a second stop only repeats the request
            t.connection.OnDisconnect();
        }
        else
        {
            t.connection.OnDisconnect();
            t.connection.Stop();
        }
        const auto start = Clock::now();
        t.connection.WaitStop();
        // The limit has to stay below kDisconnectWaitMs, or a wait that ran to that bound would
        // pass as one ended by the disconnect.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "the handled disconnect ends the wait";
        EXPECT_EQ(t.notify.Events(), c.events);
    }
}

// A Stop on an object that never got its receiver and id must leave nothing for WaitStop to wait
// for, and must send neither "started" nor "stopped".
TEST(AirPlayPlayManager, StopBeforeInitStartsNothing)
{
    vnsm_test::SimDevices sim;
    RecordingServerNotify notify;
    IOS::AirPlayPlayManager connection;
    connection.SetServerNotify(&notify);
    connection.Stop();
    const auto start = Clock::now();
    connection.WaitStop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "no stop thread waits for a disconnect";
    EXPECT_TRUE(notify.Events().empty());
}

TEST(AirPlayPlayManager, StopWithoutDisconnectEndsAfterTheBound)
{
    Connection t;
    // Taken before Stop, so the measured time covers the whole wait and the lower limit holds
    // wherever inside Stop or WaitStop the count begins.
    const auto start = Clock::now();
    t.connection.Stop();
    t.connection.WaitStop();
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(IOS::AirPlayPlayManager::kDisconnectWaitMs));
    EXPECT_LT(waited, std::chrono::seconds(60));
    // "stopped" follows the library's disconnect and not the stop itself, so a connection whose
    // disconnect never comes keeps only its first event.
    EXPECT_EQ(t.notify.Events(), (std::vector<std::string>{"started"}));
}

// A type number must give the same codec and configuration in two places: in the stream's
// parameters right after the format call, and on the first packet that reaches the sink.
TEST(AirPlayPlayManager, AudioFormatsChooseCodecAndConfiguration)
{
    struct Case
    {
        int type;
        int codec;
        std::vector<std::uint8_t> config;
    };
    const std::vector<Case> cases = {
        {0, AV_CODEC_ID_AAC, {0xF8, 0xE8, 0x50, 0x00}},
        {1, AV_CODEC_ID_AAC, {0x12, 0x10}},
        {2, AV_CODEC_ID_ALAC, {0x00, 0x00, 0x00, 0x24, 0x61, 0x6C, 0x61, 0x63, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x01, 0x60, 0x00, 0x10, 0x28, 0x0A, 0x0E, 0x02, 0x00, 0xFF,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAC, 0x44}},
        {5, AV_CODEC_ID_PCM_S16LE, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        Connection t;
        t.connection.OnAudioFormat(2, 44100, c.type);
        EXPECT_TRUE(t.connection.AudioStream().IsPumping());
        AVCodecParameters* params = t.connection.AudioStream().CopyParameters();
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(params->codec_id, c.codec);
        EXPECT_EQ(params->sample_rate, 44100);
        EXPECT_EQ(params->ch_layout.nb_channels, 2);
        EXPECT_EQ(std::vector<std::uint8_t>(params->extradata, params->extradata + params->extradata_size),
                  c.config);
        avcodec_parameters_free(&params);
        // The first packet carries the format to the decoder.
        t.connection.OnAudioData(kData, sizeof kData, 352);
        // The pump hands packets over on its own thread, so Infos() is read only after the wait;
        // before it there might be no infos[0].
        ASSERT_TRUE(t.audio.WaitPackets(1));
        const auto infos = t.audio.Infos();
        EXPECT_TRUE(infos[0].configChanged);
        EXPECT_EQ(infos[0].codecId, c.codec);
        EXPECT_EQ(infos[0].extradata, c.config);
        t.End();
    }
}

// The accepted calls are PNG, PNG, JPEG, picture format, JPEG. They open PNG, MJPEG, H264, MJPEG:
// the second PNG goes to the decoder already open, and the format call opens H264 without sending
// a packet.
TEST(AirPlayPlayManager, StillsRestartThePictureStreamOnlyWhenTheirKindChanges)
{
    Connection t;
    t.connection.OnImage(kPng, sizeof kPng);
    t.connection.OnImage(kPng, sizeof kPng);
    // A change of kind restarts the pump, and a restart drops what is still queued. Both PNG
    // packets must have reached the sink before the JPEG is sent, or one could be lacking from the
    // expected bytes.
    ASSERT_TRUE(t.video.WaitPackets(2));
    t.connection.OnImage(kJpeg, sizeof kJpeg);
    ASSERT_TRUE(t.video.WaitPackets(3));
    // Back to mirroring, then a still of the kind seen before must switch the decoder again.
    t.connection.OnVideoFormat(1170.9f, 2532.2f);
    // Had OnVideoFormat left the remembered kind at JPEG, this still would look unchanged and go
    // to the H264 decoder.
    t.connection.OnImage(kJpeg, sizeof kJpeg);
    ASSERT_TRUE(t.video.WaitPackets(4));
    // Too short to tell its kind: ignored.
    t.connection.OnImage(kPng, 2);
    // A length of 100 is enough to tell a kind, so here the null pointer has to be caught by
    // itself.
    t.connection.OnImage(nullptr, 100);
    t.End();
    EXPECT_EQ(t.video.OpenedCodecs(),
              (std::vector<int>{AV_CODEC_ID_PNG, AV_CODEC_ID_MJPEG, AV_CODEC_ID_H264, AV_CODEC_ID_MJPEG}));
    EXPECT_EQ(t.video.Bytes(), (std::vector<int>{0x89, 0x89, 0xFF, 0xFF}));
}

// The width tells truncation from rounding: 1170.9 must give 1170, where rounding would give 1171.
// The height, 2532.2, gives 2532 either way.
TEST(AirPlayPlayManager, VideoFormatTruncatesTheSize)
{
    Connection t;
    t.connection.OnVideoFormat(1170.9f, 2532.2f);
    AVCodecParameters* params = t.connection.VideoStream().CopyParameters();
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(params->width, 1170);
    EXPECT_EQ(params->height, 2532);
    EXPECT_EQ(params->extradata_size, 0);
    avcodec_parameters_free(&params);
    t.End();
}

TEST(AirPlayPlayManager, FullVideoQueueHoldsTheCallerUntilTheStop)
{
    Connection t;
    // The pump is held inside the decoder with the first packet; three more fill the queue.
    t.video.Hold();
    t.connection.OnVideoFormat(160, 96);
    t.connection.OnVideoData(kData, sizeof kData, 0);
    // The first packet must have left the queue before the loop starts. If it still took one of
    // the three slots, the loop's third push would find the queue full and hold the test's own
    // thread.
    ASSERT_TRUE(t.video.WaitHeld());
    for (int i = 0; i < IOS::AirPlayPlayManager::kVideoQueuePackets; ++i)
        t.connection.OnVideoData(kData, sizeof kData, i);
    auto held = std::async(std::launch::async, [&] { t.connection.OnVideoData(kData, sizeof kData, 99); });
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    t.connection.Stop();
    // The sink is still holding the pump, so no slot has come free: it is the stop request that
    // lets the caller go.
    EXPECT_EQ(held.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The pump cannot end while the sink holds it, so the release has to come before WaitStop.
    t.video.Release();
    t.connection.OnDisconnect();
    t.connection.WaitStop();
}

// Before any picture format nobody drains the picture queue: a phone that sends data first
// must not hold the library's thread, which would then never read the phone's hang-up.
TEST(AirPlayPlayManager, PictureDataBeforeItsFormatIsDropped)
{
    Connection t;
    // Twice the queue's size makes any queueing show. With three slots six packets are sent, and
    // if they were kept the fourth would hold this thread.
    auto sent = std::async(std::launch::async,
                           [&]
                           {
                               for (int i = 0; i < 2 * IOS::AirPlayPlayManager::kVideoQueuePackets; ++i)
                                   t.connection.OnVideoData(kData, sizeof kData, i);
                           });
    const bool returned = sent.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the library's thread is held by data nobody takes";
    if (!returned)
        t.connection.Stop(); // lets it go
    sent.wait();
    if (returned)
    {
        // Starts with 0x41 while the early packets start with 1, so a packet kept from before the
        // format would show up in Bytes().
        const std::uint8_t first[] = {0x41, 1, 2};
        t.connection.OnVideoFormat(160, 96);
        t.connection.OnVideoData(first, sizeof first, 0);
        ASSERT_TRUE(t.video.WaitPackets(1));
        EXPECT_EQ(t.video.Bytes(), (std::vector<int>{0x41})) << "only what follows the format is shown";
    }
    t.End();
}

TEST(AirPlayPlayManager, PictureSizesNoPictureCanHaveAreRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 truncates to 0. 2147483648 is one more than an int can hold, so the range has to be
    // tested on the float, before the cast. 16385 is the first whole number past the limit of
    // 16384. NaN compares false with every number, so tests for "too small" and "too large" alone
    // would let it through.
    const std::vector<std::pair<float, float>> refused = {
        {nan, 96},   {160, nan}, {inf, 96},           {160, -inf},          {0, 96},
        {160, 0.5f}, {-160, 96}, {2147483648.0f, 96}, {160, 4294967296.0f}, {1e30f, 1e30f},
        {16385, 96},
    };
    for (const auto& [width, height] : refused)
    {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Connection t;
        t.connection.OnVideoFormat(width, height);
        EXPECT_FALSE(t.connection.VideoStream().IsPumping());
        EXPECT_EQ(t.connection.VideoStream().CopyParameters(), nullptr);
        // A usable size afterwards is taken.
        t.connection.OnVideoFormat(16384.5f, 1.0f);
        AVCodecParameters* params = t.connection.VideoStream().CopyParameters();
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(params->width, 16384);
        EXPECT_EQ(params->height, 1);
        avcodec_parameters_free(&params);
        t.End();
    }
}

// A rate or channel count the sound output cannot take ends the sound, and its data is
// dropped without a wait, until a usable format comes.
TEST(AirPlayPlayManager, SoundFormatsOutsideTheOutputsRangeAreRefused)
{
    struct Case
    {
        int channels;
        int rate;
    };
    // The limits are met from both sides: 7999 and 192001 are refused while 8000 and 192000 are
    // taken further down, and 0 and 9 channels are refused while 1 and 8 are taken.
    const std::vector<Case> refused = {{2, 1},          {2, 0},     {2, -44100}, {2, 7999},  {2, 192001},
                                       {2, 2147483647}, {0, 44100}, {-1, 44100}, {9, 44100}, {1000, 48000}};
    for (const Case& c : refused)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        Connection t;
        t.connection.OnAudioFormat(2, 44100, 5);
        ASSERT_TRUE(t.connection.AudioStream().IsPumping());
        t.connection.OnAudioData(kData, sizeof kData, 0);
        ASSERT_TRUE(t.audio.WaitPackets(1));
        t.connection.OnAudioFormat(c.channels, c.rate, 5);
        ASSERT_TRUE(t.audio.WaitCloses(1)) << "the running sound goes on";
        AVCodecParameters* params = t.connection.AudioStream().CopyParameters();
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(params->sample_rate, 44100) << "the refused format reached the stream";
        EXPECT_EQ(params->ch_layout.nb_channels, 2);
        avcodec_parameters_free(&params);

        std::vector<std::wstring> lines;
        std::mutex linesLock;
        auto previous = DebugOutput::SetSink(
            [&](const std::wstring& line)
            {
                std::lock_guard<std::mutex> lock(linesLock);
                lines.push_back(line);
            });
        // Counting up to and including the queue's size sends one packet more than it holds. Were
        // refused sound queued with no pump to drain it, the last push would fail and leave a line
        // in the debug output.
        for (int i = 0; i <= IOS::AirPlayPlayManager::kAudioQueuePackets; ++i)
            t.connection.OnAudioData(kData, sizeof kData, i);
        // Put back before lines is read without the lock and before both locals go out of scope,
        // as the lambda refers to them.
        DebugOutput::SetSink(previous);
        EXPECT_TRUE(lines.empty()) << "refused sound was queued";

        // The edges of the range are usable.
        for (const Case& usable : {Case{1, 8000}, Case{8, 192000}})
        {
            t.connection.OnAudioFormat(usable.channels, usable.rate, 5);
            EXPECT_TRUE(t.connection.AudioStream().IsPumping());
            t.connection.OnAudioData(kData, sizeof kData, 1);
        }
        // The count includes the packet from before the refusal, so one more is enough. The first
        // of the two usable packets may be lost, since the second format empties the queue.
        EXPECT_TRUE(t.audio.WaitPackets(2));
        t.End();
    }
}

// No format has come, so no pump drains the queue and it fills. The one packet beyond its size
// fails, and a single line in the output shows that its push was tried once and given up, not held
// like a picture.
TEST(AirPlayPlayManager, FullAudioQueueDropsAfterOneTry)
{
    Connection t;
    std::vector<std::wstring> lines;
    std::mutex linesLock;
    auto previous = DebugOutput::SetSink(
        [&](const std::wstring& line)
        {
            std::lock_guard<std::mutex> lock(linesLock);
            lines.push_back(line);
        });
    for (int i = 0; i <= IOS::AirPlayPlayManager::kAudioQueuePackets; ++i)
        t.connection.OnAudioData(kData, sizeof kData, i);
    DebugOutput::SetSink(previous);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"推送失败"), 1);
    t.End();
}

TEST(AirPlayPlayManager, CallsAfterTheStopDoNothing)
{
    Connection t;
    t.End();
    t.connection.OnVideoFormat(160, 96);
    t.connection.OnAudioFormat(2, 44100, 1);
    t.connection.OnImage(kJpeg, sizeof kJpeg);
    // Ten packets are more than the three picture slots, so a manager that still queued them would
    // hang here at the fourth.
    for (int i = 0; i < 10; ++i)
    {
        t.connection.OnVideoData(kData, sizeof kData, i); // would hold the caller on a full queue
        t.connection.OnAudioData(kData, sizeof kData, i);
    }
    t.connection.OnAudioStop();
    EXPECT_FALSE(t.connection.VideoStream().IsPumping());
    EXPECT_FALSE(t.connection.AudioStream().IsPumping());
    EXPECT_TRUE(t.video.OpenedCodecs().empty());
    EXPECT_TRUE(t.audio.OpenedCodecs().empty());
}

TEST(AirPlayPlayManager, VolumeAndAudioStopReachTheirTargets)
{
    Connection t;
    t.connection.OnVolume(63);
    t.connection.OnAudioFormat(2, 44100, 5);
    t.connection.OnAudioStop();
    // The pump ends on the request; the stop joins it.
    ASSERT_TRUE(t.audio.WaitCloses(1));
    t.End();
    EXPECT_EQ(t.notify.Events(), (std::vector<std::string>{"started", "volume:63", "stopped"}));
}
