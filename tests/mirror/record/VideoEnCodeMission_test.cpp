// The video worker against a real cache, encoder and file, paced by a clock that moves only
// when the worker sleeps (or by a fixed step per reading, to play a slow machine).
#include "mirror/record/MediaCache.h"
#include "mirror/record/VideoEnCodeMission.h"
#include "tests/support/FakeRecordClock.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/RecordFrames.h"
#include "tests/support/RecordRig.h"
#include "tests/support/RecordedFile.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

// Runs the video worker on scripted time and checks which 1/30 s ticks end up as frames in the
// finished file. A picture is pushed into the cache, the worker takes it from there, and the rig's
// encoder and muxer write it out. The clock's after-sleep hook stops the worker once the scripted
// time is over, so it is set before Start(). The file is probed only after the worker has reported
// its end and the rig is finished. The burst cases use an encoder that spends clock time, and
// compare the file with the worker's own tick counts.
extern "C"
{
#include <libavutil/frame.h>
}

#include <cmath>
#include <memory>

namespace
{
class VideoMissionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestMedia::QuietFFmpegLog();
        ASSERT_EQ(m_cache.Init(), 0);
        m_path = (m_dir.Path() / "picture.mp4").string();
        ASSERT_TRUE(m_rig.OpenVideo(m_path, 160, 96));
        m_mission.SetClock(m_clock.Clock());
    }
    // Pushes a single picture and frees the test's own frame; nothing is pushed again, so every
    // later frame has to come from what the cache still holds.
    void ShowPicture()
    {
        AVFrame* picture = vnsm_test::MakeYuvPicture(160, 96);
        m_cache.GetVideoSink()->Push(picture);
        av_frame_free(&picture);
    }
    void Run(double seconds)
    {
        const std::int64_t start = m_clock.Now();
        // Clock values are microseconds: 2.0 seconds puts the end at start + 2,000,000. The hook
        // stops the worker at the first sleep that reaches it, so real time has no say in the
        // length.
        const std::int64_t end = start + static_cast<std::int64_t>(seconds * 1e6);
        m_clock.afterSleep = [this, end](std::int64_t now)
        {
            if (now >= end)
                m_mission.Stop();
        };
        m_mission.Start(&m_rig.muxer, m_rig.stream, &m_rig.encoder, start, &m_cache);
        ASSERT_TRUE(m_done.Wait());
        ASSERT_TRUE(m_mission.Wait(false));
        EXPECT_EQ(m_done.Calls(), 1);
        // Finishing comes after both waits, because the worker uses the muxer and encoder until it
        // ends, and before the probe, which needs the complete file.
        ASSERT_EQ(m_rig.Finish(), 0);
        m_file = vnsm_test::ProbeRecording(m_path);
        ASSERT_TRUE(m_file.opened);
    }
    // Packet times as ticks of 1/30 s, in presentation order.
    std::vector<long long> Ticks() const
    {
        std::vector<long long> ticks;
        // An empty result can mean that stream 0 is missing or that it has no packets.
        if (!m_file.Find(0))
            return ticks;
        // Rounding absorbs the container's time base: 0.0333 s gives 0.999 and so tick 1. The sort
        // is needed because packets are stored in decoding order, which B-frames make differ from
        // presentation order.
        for (double time : m_file.Find(0)->packetTimes)
            ticks.push_back(std::llround(time * 30));
        std::sort(ticks.begin(), ticks.end());
        return ticks;
    }

    ScratchDir m_dir;
    std::string m_path;
    MediaCache m_cache;
    vnsm_test::RecordRig m_rig;
    vnsm_test::WorkEndWaiter m_done;
    vnsm_test::FakeRecordClock m_clock;
    // Declared after the cache, rig, waiter and clock it works with, so it is destroyed before
    // them.
    VideoEnCodeMission m_mission{&m_done};
    vnsm_test::RecordedFile m_file;
};

TEST_F(VideoMissionTest, AStaticScreenStillGivesThirtyFramesASecond)
{
    ShowPicture();
    Run(2.0);
    EXPECT_EQ(m_done.Result(), 0);
    const auto ticks = Ticks();
    // Two seconds hold ticks 0 to 60, which is 61 frames; 60 also passes, as the last tick falls
    // on the moment of the stop.
    ASSERT_GE(ticks.size(), 60u);
    EXPECT_LE(ticks.size(), 61u);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        ASSERT_EQ(ticks[i] - ticks[i - 1], 1) << "a frame every tick, at " << i;
}

TEST_F(VideoMissionTest, ASlowMachineSkipsTicksAndKeepsTheLength)
{
    ShowPicture();
    m_clock.SetStep(50'000); // every pass costs 50 ms: one and a half ticks
    Run(2.0);
    EXPECT_EQ(m_done.Result(), 0);
    const auto ticks = Ticks();
    ASSERT_GE(ticks.size(), 20u);
    // At 50 ms a pass there is room for about 40 passes in two seconds, against 61 ticks.
    EXPECT_LT(ticks.size(), 50u) << "fewer frames than ticks";
    bool skipped = false;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        skipped = skipped || ticks[i] - ticks[i - 1] > 1;
    EXPECT_TRUE(skipped);
    // Three ticks of slack are 100 ms, the cost of two passes.
    EXPECT_NEAR(ticks.back(), 60, 3) << "the last frame sits at the wall-clock time";
}

TEST_F(VideoMissionTest, PassesWithoutAPictureGiveNoFrameAndNoError)
{
    // Half a second spans 15 ticks with nothing in the cache. Run() also requires that a recording
    // without pictures can be finished and opened.
    Run(0.5);
    EXPECT_EQ(m_done.Result(), 0);
    EXPECT_TRUE(Ticks().empty());
    EXPECT_FALSE(m_mission.GetLastError().HasError());
}

TEST_F(VideoMissionTest, AStopBeforeTheFirstTickStillEncodesOnePicture)
{
    ShowPicture();
    // Started stopped: a Stop() right after Start() may come after the first ticks on a busy
    // machine, and then more pictures are rightly taken.
    m_mission.Start(&m_rig.muxer, m_rig.stream, &m_rig.encoder, m_clock.Now(), &m_cache, true);
    ASSERT_TRUE(m_done.Wait());
    EXPECT_EQ(m_done.Result(), 0);
    EXPECT_TRUE(m_mission.Wait(true));
    ASSERT_EQ(m_rig.Finish(), 0);
    m_file = vnsm_test::ProbeRecording(m_path);
    ASSERT_NE(m_file.Find(0), nullptr);
    EXPECT_EQ(m_file.Find(0)->packetTimes.size(), 1u);
}

TEST_F(VideoMissionTest, AFilterFailureEndsTheWorkerWithItsCode)
{
    AVFrame* picture = vnsm_test::MakeYuvPicture(160, 96);
    // Only the format field changes; the frame carries no hardware frames context, so the filter
    // cannot take it as input.
    picture->format = AV_PIX_FMT_VAAPI; // a hardware surface without its device
    m_cache.GetVideoSink()->Push(picture);
    av_frame_free(&picture);
    m_mission.Start(&m_rig.muxer, m_rig.stream, &m_rig.encoder, m_clock.Now(), &m_cache);
    ASSERT_TRUE(m_done.Wait());
    EXPECT_LT(m_done.Result(), 0);
    EXPECT_TRUE(m_mission.Wait(true));
    const MCErrorInfo error = m_mission.GetLastError();
    EXPECT_EQ(error.code, m_done.Result());
    EXPECT_EQ(error.where, "VideoFilter::SendFilterFrame");
}
// An encoder whose send of a picture takes a scripted time on the test clock, as libx264 blocks
// its caller now and then.
class ScriptedEncoder : public MCEnCoderBase
{
public:
    ScriptedEncoder(vnsm_test::FakeRecordClock& clock, std::function<int(int)> msOfPicture)
        : m_clock(clock), m_msOfPicture(std::move(msOfPicture))
    {
    }
    int SendFrame(AVFrame* frame, AVSubtitle* subtitle) override
    {
        // A null frame is FFmpeg's request to flush: it costs no time and does not advance the
        // picture index. The script is in milliseconds, so 20 blocks the clock for 20,000
        // microseconds before the real send.
        if (frame)
            m_clock.Block(std::int64_t{m_msOfPicture(m_sent++)} * 1000);
        return MCEnCoderBase::SendFrame(frame, subtitle);
    }

private:
    // Held by reference, so the clock must outlive the encoder.
    vnsm_test::FakeRecordClock& m_clock;
    std::function<int(int)> m_msOfPicture;
    int m_sent = 0;
};

struct BurstCase
{
    const char* name;
    int steadyMs; // every picture
    int burstMs;  // added to every `every`-th picture
    // Zero means no bursts; the script tests for it before using it as a divisor.
    int every;
    bool drops; // the mean is over the 33 ms budget, or a burst outlasts the queue
};

// GoogleTest finds this overload through the parameter's namespace and prints the name in failures
// instead of the raw bytes.
void PrintTo(const BurstCase& c, std::ostream* out)
{
    *out << c.name;
}

class VideoMissionBurstTest : public ::testing::TestWithParam<BurstCase>
{
};

TEST_P(VideoMissionBurstTest, TicksAreKeptWhileTheMeanFitsAndDropsAreCounted)
{
    const BurstCase& c = GetParam();
    TestMedia::QuietFFmpegLog();
    vnsm_test::FakeRecordClock clock;
    ScratchDir dir;
    const std::string path = (dir.Path() / "bursts.mp4").string();
    MediaCache cache;
    ASSERT_EQ(cache.Init(), 0);
    AVFrame* picture = vnsm_test::MakeYuvPicture(160, 96);
    cache.GetVideoSink()->Push(picture);
    av_frame_free(&picture);
    // The burst falls on the last picture of each group: with every = 30 it hits pictures 29, 59
    // and so on, each taking 220 ms. Spread over the group that is 20 + 200 / 30, about 26.7 ms,
    // which fits a tick.
    vnsm_test::RecordRig rig(std::make_unique<ScriptedEncoder>(
        clock, [c](int n) { return c.steadyMs + (c.every > 0 && n % c.every == c.every - 1 ? c.burstMs : 0); }));
    ASSERT_TRUE(rig.OpenVideo(path, 160, 96));
    vnsm_test::WorkEndWaiter done;
    VideoEnCodeMission mission(&done);
    mission.SetClock(clock.Clock());

    constexpr int kTicks = 300; // ten seconds
    const std::int64_t start = clock.Now();
    clock.afterSleep = [&](std::int64_t now)
    {
        if (now >= start + std::int64_t{kTicks} * 1'000'000 / 30)
        {
            mission.Stop();
            clock.FreeRun();
        }
    };
    mission.Start(&rig.muxer, rig.stream, &rig.encoder, start, &cache);
    ASSERT_TRUE(done.Wait());
    ASSERT_TRUE(mission.Wait(true));
    EXPECT_EQ(done.Result(), 0);
    ASSERT_EQ(rig.Finish(), 0);
    const vnsm_test::RecordedFile file = vnsm_test::ProbeRecording(path);
    ASSERT_NE(file.Find(0), nullptr);
    std::vector<long long> ticks;
    for (double time : file.Find(0)->packetTimes)
        ticks.push_back(std::llround(time * 30));
    std::sort(ticks.begin(), ticks.end());

    const VideoEnCodeMission::TickCounts counts = mission.GetTickCounts();
    EXPECT_EQ(counts.late, 0);
    // Both ends count: 300 ticks after the start make 301, and each must be either taken or
    // dropped.
    EXPECT_EQ(counts.taken + counts.dropped, kTicks + 1) << "ticks 0 to " << kTicks;
    EXPECT_EQ(static_cast<std::int64_t>(ticks.size()), counts.taken) << "every queued picture is written";
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), 0);
    if (c.drops)
    {
        EXPECT_GT(counts.dropped, 0);
        // The final ticks may be among the dropped ones, so the end may fall short by up to a
        // queue's length.
        EXPECT_GE(ticks.back(), kTicks - VideoEnCodeMission::kQueuedPictures) << "the length follows the clock";
    }
    else
    {
        EXPECT_EQ(ticks.back(), kTicks) << "the length follows the clock";
        EXPECT_EQ(counts.dropped, 0);
        for (std::size_t i = 1; i < ticks.size(); ++i)
            ASSERT_EQ(ticks[i] - ticks[i - 1], 1) << "no tick lost, at " << i;
    }
}

// Mean cost alone does not decide the third case: 20 + 400 / 60 is also about 26.7 ms, but its
// burst picture holds the encoder for 420 ms, over 12 ticks. Tests are named by index because
// GoogleTest allows no spaces or punctuation in parameter names.
INSTANTIATE_TEST_SUITE_P(
    Bursts, VideoMissionBurstTest,
    ::testing::Values(BurstCase{"steady 20 ms", 20, 0, 0, false},
                      BurstCase{"200 ms burst every 30 pictures", 20, 200, 30, false},
                      BurstCase{"400 ms burst every 60 pictures outlasts the queue", 20, 400, 60, true},
                      BurstCase{"60 ms burst every 4 pictures, mean 35 ms", 20, 60, 4, true}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return "Case" + std::to_string(info.index); });
} // namespace
