// The recorder's sound filter: its graph texts, the cut into encoder frames, the volume and the
// silence it makes, on a real FFmpeg graph.
#include "mirror/record/AudioFilter.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/RecordFrames.h"

#include <gtest/gtest.h>

// Feeds tone and silence through AudioFilter against an encoder context that is filled in by hand
// and never opened, so the expected frame shape is fixed by the fixture alone. Feed sends one
// input frame at a time and lets Collect drain the filter straight after. Collect checks each
// output frame and appends its left channel to m_left, which the volume test later slices by index
// to measure loudness. m_sent, m_left and m_frames keep growing over a whole test, so a test notes
// their value before a step and compares afterwards.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <vector>

namespace
{
TEST(AudioFilterText, VolumeIsPercentOverAHundred)
{
    // 33 would come out as zero under integer division, and 150 shows that amplification above 1
    // is not clamped.
    const struct
    {
        int percent;
        const char* text;
    } cases[] = {{50, "volume=0.500000"}, {33, "volume=0.330000"}, {0, "volume=0.000000"}, {150, "volume=1.500000"}};
    for (const auto& c : cases)
        EXPECT_EQ(AudioFilter::VolumeText(c.percent), c.text) << c.percent;
}

TEST(AudioFilterText, SourceArgumentsNameFormatAndDefaultLayout)
{
    // The mask follows from the channel count: 0x3 is front left plus front right, 0x4 is front
    // centre for mono. A time base of one over the rate makes a pts count samples.
    EXPECT_EQ(AudioFilter::SourceArgs(48000, AV_SAMPLE_FMT_S16, 2),
              "sample_rate=48000:sample_fmt=s16:channels=2:time_base=1/48000:channel_layout=0x3");
    EXPECT_EQ(AudioFilter::SourceArgs(44100, AV_SAMPLE_FMT_FLTP, 1),
              "sample_rate=44100:sample_fmt=fltp:channels=1:time_base=1/44100:channel_layout=0x4");
}

// An AAC-like encoder context: FLTP, 44100 Hz, stereo, 1024-sample frames.
class AudioFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestMedia::QuietFFmpegLog();
        m_context = avcodec_alloc_context3(nullptr);
        m_context->sample_rate = 44100;
        m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&m_context->ch_layout, 2);
        m_context->frame_size = 1024;
        m_context->time_base = AVRational{1, 44100};
        // Init comes after the fields are set, since the filter takes its output format from this
        // context.
        ASSERT_EQ(m_filter.Init(m_context), 0);
        m_out = av_frame_alloc();
    }
    // Also runs when a failed Init assertion ends SetUp early; m_out is then still null, which
    // av_frame_free accepts.
    void TearDown() override
    {
        av_frame_free(&m_out);
        avcodec_free_context(&m_context);
    }

    // Sends `count` tone frames of 960 samples at 48 kHz, collects every encoder frame.
    void Feed(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            AVFrame* frame = vnsm_test::MakeToneFrame(48000, 2, 960, m_sent);
            m_sent += 960;
            ASSERT_EQ(m_filter.SendFilterFrame(frame), 0);
            // The sender still owns the frame after SendFilterFrame and has to free it.
            av_frame_free(&frame);
            Collect();
        }
    }
    void Collect()
    {
        int result;
        while ((result = m_filter.GetFilterFrame(m_out)) == 0)
        {
            EXPECT_EQ(m_out->nb_samples, 1024);
            EXPECT_EQ(m_out->format, AV_SAMPLE_FMT_FLTP);
            EXPECT_EQ(m_out->sample_rate, 44100);
            EXPECT_EQ(m_out->ch_layout.nb_channels, 2);
            // FLTP is planar, so data[0] holds the left channel alone and needs no stride.
            const auto* left = reinterpret_cast<const float*>(m_out->data[0]);
            m_left.insert(m_left.end(), left, left + m_out->nb_samples);
            ++m_frames;
        }
        // The loop ends on any non-zero result; this tells "needs more input" from a real error.
        EXPECT_EQ(result, AVERROR(EAGAIN));
    }
    // RMS of the left channel, past the resampler's start.
    double Rms(std::size_t from, std::size_t to) const
    {
        // Needs from < to and to within m_left; neither is checked here.
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += m_left[i] * m_left[i];
        return std::sqrt(sum / static_cast<double>(to - from));
    }

    AVCodecContext* m_context = nullptr;
    AudioFilter m_filter;
    AVFrame* m_out = nullptr;
    long long m_sent = 0;
    std::vector<float> m_left;
    int m_frames = 0;
};

TEST_F(AudioFilterTest, CutsSoundIntoEncoderFramesAndKeepsTheRemainder)
{
    EXPECT_EQ(m_filter.GetFilterFrame(m_out), AVERROR(EAGAIN)) << "no graph yet";
    Feed(10); // 9600 samples at 48 kHz = 8820 at 44.1 kHz
    // 8820 / 1024 gives 8 whole frames (8192 samples) and at most 628 left over. The resampler may
    // hold some back, so the remainder is only bounded below.
    EXPECT_EQ(m_frames, 8);
    EXPECT_GT(m_filter.BufferedSamples(), 0);
    EXPECT_LT(m_filter.BufferedSamples(), 1024) << "less than one frame stays behind";
    EXPECT_FALSE(m_filter.GetLastError().HasError());
}

TEST_F(AudioFilterTest, VolumeChangesRebuildTheGraphAtTheNextFrame)
{
    // RMS of a sine with peak 8000 on the 16-bit scale: 0.2441 / 1.4142, about 0.173.
    const double full = 8000 / 32768.0 / std::sqrt(2.0);
    Feed(50);
    const std::size_t atHalf = m_left.size();
    m_filter.SetVolume(50);
    EXPECT_EQ(m_filter.GraphVolume(), 100) << "not before the next frame";
    Feed(50);
    EXPECT_EQ(m_filter.GraphVolume(), 50);
    const std::size_t backToFull = m_left.size();
    m_filter.SetVolume(100);
    Feed(50);
    EXPECT_EQ(m_filter.GraphVolume(), 100);

    // Stretches well inside each part, past the resampler's start after each rebuild.
    EXPECT_NEAR(Rms(4096, atHalf - 1024), full, full * 0.02);
    // Samples buffered at the old volume still come out after atHalf, so the measured stretch
    // starts 4096 samples later.
    EXPECT_NEAR(Rms(atHalf + 4096, backToFull - 1024), full / 2, full * 0.02);
    EXPECT_NEAR(Rms(backToFull + 4096, m_left.size() - 1024), full, full * 0.02);
}

TEST_F(AudioFilterTest, SilenceFollowsTheInputRate)
{
    AVFrame* silence = nullptr;
    // No sound yet: the input rate is the encoder's, 23 ms hold 1014 samples.
    ASSERT_EQ(m_filter.MakeEmptyVoice(23000, &silence), 0);
    EXPECT_EQ(silence->nb_samples, 1014);
    EXPECT_EQ(silence->sample_rate, 44100);
    EXPECT_EQ(silence->format, AV_SAMPLE_FMT_FLTP);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < silence->nb_samples; ++i)
            ASSERT_EQ(reinterpret_cast<const float*>(silence->data[c])[i], 0.0f);
    av_frame_free(&silence);

    Feed(1);
    ASSERT_EQ(m_filter.MakeEmptyVoice(23000, &silence), 0);
    // 48000 * 0.023 = 1104; the one frame fed has switched the input format to 48 kHz S16.
    EXPECT_EQ(silence->nb_samples, 1104) << "at the rate of the sound received";
    EXPECT_EQ(silence->format, AV_SAMPLE_FMT_S16);
    ASSERT_EQ(m_filter.SendFilterFrame(silence), 0);
    av_frame_free(&silence);
    // 960 + 1104 input samples become about 1896 at 44.1 kHz, enough for one frame whose shape
    // Collect checks.
    Collect();
}

TEST_F(AudioFilterTest, ARateChangeRebuildsAndKeepsTheBufferedSamples)
{
    Feed(3); // 2880 at 48 kHz -> about 2646 at 44.1 kHz: two frames out, the rest buffered
    const int buffered = m_filter.BufferedSamples();
    // With an empty buffer the test could not show that a rebuild keeps samples.
    ASSERT_GT(buffered, 0);
    AVFrame* frame = vnsm_test::MakeToneFrame(44100, 1, 1024, 0);
    ASSERT_EQ(m_filter.SendFilterFrame(frame), 0);
    av_frame_free(&frame);
    const int before = m_frames;
    Collect();
    EXPECT_EQ(m_frames, before + 1) << "the remainder and the new sound make one more frame";
    // The new sound already has the encoder's rate, so 1024 samples enter, one frame leaves and
    // the count is back where it was.
    EXPECT_EQ(m_filter.BufferedSamples(), buffered + 1024 - 1024);
}
} // namespace
