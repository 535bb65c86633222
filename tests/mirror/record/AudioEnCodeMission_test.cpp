// The audio worker against a real cache, encoder and file, paced by a clock that moves only
// when the worker sleeps: silence for a soundless device, the cut of a stale burst, the jump
// after a stall.
#include "mirror/record/AudioEnCodeMission.h"
#include "mirror/record/MediaCache.h"
#include "tests/support/FakeRecordClock.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/RecordFrames.h"
#include "tests/support/RecordRig.h"
#include "tests/support/RecordedFile.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

extern "C"
{
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

namespace
{
class AudioMissionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestMedia::QuietFFmpegLog();
        ASSERT_EQ(m_cache.Init(), 0);
        m_path = (m_dir.Path() / "sound.mka").string();
        ASSERT_TRUE(m_rig.OpenAudio(m_path));
        m_mission.SetClock(m_clock.Clock());
    }
    // The device's sound: `samples` samples of the tone at 48 kHz in 960-sample frames.
    void Deliver(long long samples)
    {
        for (long long end = m_sent + samples; m_sent < end; m_sent += 960)
        {
            AVFrame* frame = vnsm_test::MakeToneFrame(48000, 2, 960, m_sent);
            m_cache.GetAudioSink()->Push(frame);
            av_frame_free(&frame);
        }
    }
    // Runs until the clock passes `seconds` after the start, then reads the file back.
    void Run(double seconds)
    {
        const std::int64_t start = m_clock.Now();
        const std::int64_t end = start + static_cast<std::int64_t>(seconds * 1e6);
        auto feed = m_feed;
        m_clock.afterSleep = [this, start, end, feed](std::int64_t now)
        {
            if (feed)
                feed(now - start);
            if (now >= end)
                m_mission.Stop();
        };
        m_mission.Start(&m_rig.muxer, m_rig.stream, &m_rig.encoder, start, &m_cache);
        ASSERT_TRUE(m_done.Wait());
        ASSERT_TRUE(m_mission.Wait(false));
        EXPECT_EQ(m_done.Result(), 0);
        EXPECT_EQ(m_done.Calls(), 1);
        ASSERT_EQ(m_rig.Finish(), 0);
        m_file = vnsm_test::ProbeRecording(m_path);
        ASSERT_TRUE(m_file.opened);
        m_sound = vnsm_test::DecodeSound(m_path);
    }
    const std::vector<double>& PacketTimes() const { return m_file.Find(1)->packetTimes; }
    // Decoded sample pairs louder than a tenth of the tone's peak.
    std::size_t LoudSamples() const
    {
        std::size_t loud = 0;
        for (std::size_t i = 0; i < m_sound.samples.size(); i += 2)
            loud += std::fabs(m_sound.samples[i]) > 0.05f ? 1 : 0;
        return loud;
    }

    ScratchDir m_dir;
    std::string m_path;
    MediaCache m_cache;
    vnsm_test::RecordRig m_rig;
    vnsm_test::WorkEndWaiter m_done;
    vnsm_test::FakeRecordClock m_clock;
    AudioEnCodeMission m_mission{&m_done};
    std::function<void(std::int64_t)> m_feed;
    long long m_sent = 0;
    vnsm_test::RecordedFile m_file;
    vnsm_test::DecodedSound m_sound;
};

TEST_F(AudioMissionTest, ASilentDeviceGivesAContinuousSilentTrack)
{
    Run(2.0);
    const auto& times = PacketTimes();
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.back(), 2.0, 4 * 1024 / 44100.0);
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_NEAR(times[i] - times[i - 1], 1024 / 44100.0, 0.002) << "no gap at packet " << i;
    EXPECT_EQ(m_sound.sampleRate, 44100);
    EXPECT_LT(vnsm_test::LevelDb(m_sound.samples.data(), m_sound.samples.size()), -90);
}

TEST_F(AudioMissionTest, AStaleBurstIsCutAtThreeFramesAhead)
{
    // Ten frames of 1024 samples queued before the start: 9408 samples at 44.1 kHz.
    for (int i = 0; i < 10; ++i)
    {
        AVFrame* frame = vnsm_test::MakeToneFrame(48000, 2, 1024, i * 1024);
        m_cache.GetAudioSink()->Push(frame);
        av_frame_free(&frame);
    }
    Run(1.0);
    // Encoded until the track was more than 3 frames (3072 samples) ahead of the clock: the
    // frame that crossed 4096 samples is the last one taken (4704 samples). The coder smears a
    // tone's end over up to two more frames; the whole burst would give over 9408.
    const std::size_t loud = LoudSamples();
    EXPECT_GE(loud, 3 * 1024u);
    EXPECT_LE(loud, 7 * 1024u);
    EXPECT_EQ(m_cache.GetAudioFrame(), nullptr) << "the rest of the burst was taken and dropped";
}

TEST_F(AudioMissionTest, AStallMakesTheTrackJumpToTheClock)
{
    // The device delivers sound as the clock runs, except for a 500 ms stall of the worker.
    bool stalled = false;
    m_feed = [&](std::int64_t elapsed)
    {
        if (!stalled && elapsed > 1'000'000)
        {
            stalled = true;
            m_clock.Advance(500'000);
        }
        const long long due = elapsed * 48 / 1000;
        if (due > m_sent)
            Deliver(due - m_sent);
    };
    Run(2.5);
    const auto& times = PacketTimes();
    ASSERT_FALSE(times.empty());
    double largestGap = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        largestGap = std::max(largestGap, times[i] - times[i - 1]);
    EXPECT_GT(largestGap, 3 * 1024 / 44100.0) << "the pts jumped";
    EXPECT_LT(largestGap, 0.6);
    EXPECT_NEAR(times.back(), 2.5, 0.1) << "the track kept its place against the clock";
    EXPECT_GT(LoudSamples(), 44100u);
}

TEST_F(AudioMissionTest, AStopBeforeAnySoundFlushesNothingAndReportsSuccess)
{
    m_clock.afterSleep = [this](std::int64_t) { m_mission.Stop(); };
    m_mission.Start(&m_rig.muxer, m_rig.stream, &m_rig.encoder, m_clock.Now(), &m_cache);
    m_mission.Stop();
    ASSERT_TRUE(m_done.Wait());
    EXPECT_EQ(m_done.Result(), 0);
    EXPECT_FALSE(m_mission.GetLastError().HasError());
    EXPECT_TRUE(m_mission.Wait(true));
    EXPECT_EQ(m_rig.Finish(), 0);
}
} // namespace
