// Real media through an Android connection, as a mirror window wires it: H.264 and PCM from the
// test-media generators, framed as the phone sends them, into the window's decoders, the picture
// cache and the sound path.
#include "mirror/android/AndroidPlayManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "tests/support/AndroidDeviceFraming.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/LoopbackPair.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <numeric>

using namespace AndroidDevice;
using Android::AndroidPlayManager;
using vnsm_test::LoopbackPair;

namespace
{
// Behind the picture cache on the video decoder: takes each picture from the cache as the
// render thread would. On the audio decoder: counts the samples.
class WatchingSink : public FrameSinkBase
{
public:
    // The cache is borrowed and must outlive the sink. Without one, as on the audio decoder,
    // pictures are ignored and only samples are counted.
    explicit WatchingSink(FrameSinkVideoCache* cache = nullptr) : m_cache(cache) {}
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool Push(AVFrame* frame) override
    {
        std::lock_guard lock(m_lock);
        // Audio frames have a sample count and pictures have 0, so one class can serve both
        // decoders.
        if (frame->nb_samples > 0)
        {
            m_samples += frame->nb_samples;
            m_rate = frame->sample_rate;
            m_channels = frame->ch_layout.nb_channels;
        }
        else if (m_cache)
        {
            // The pushed frame itself is not looked at; the picture comes out of the cache, which
            // must have received it first. An empty cache is recorded as -1, so the wait still
            // reaches its count and the comparison of the numbers then fails.
            AVFrame* cached = m_cache->TakeFrame();
            m_numbers.push_back(cached ? TestMedia::ReadPictureNumber(cached) : -1);
            if (cached)
                m_width = cached->width;
            // The frame taken from the cache is freed here. FFmpeg accepts a null frame, so the
            // empty case needs no branch.
            av_frame_free(&cached);
        }
        m_changed.notify_all();
        return true;
    }
    // Waits until at least count pictures were taken, entries of -1 included, and returns false
    // after ten seconds.
    bool WaitForPictures(std::size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_numbers.size() >= count; });
    }
    bool WaitForSamples(long long count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_samples >= count; });
    }

    // Read after the streams are joined.
    std::vector<int> m_numbers;
    // Samples per channel, as FFmpeg counts them in nb_samples, so stereo does not double the
    // number.
    long long m_samples = 0;
    int m_rate = 0, m_channels = 0, m_width = 0;

private:
    FrameSinkVideoCache* m_cache;
    std::mutex m_lock;
    std::condition_variable m_changed;
};
} // namespace

TEST(AndroidPlayManagerMedia, PicturesAndSoundReachTheWindowInOrder)
{
    TestMedia::QuietFFmpegLog();
    struct Case
    {
        Mode mode;
        int sampleRate;
    };
    // The two modes use different rates, so a rate fixed for both would fail one of them.
    for (const Case c : {Case{Mode::Scrcpy, 48000}, Case{Mode::App, 44100}})
    {
        const bool scrcpy = c.mode == Mode::Scrcpy;
        SCOPED_TRACE(scrcpy ? "scrcpy" : "app");
        // With a key frame every 10 pictures, the 30 pictures sent below span three groups.
        auto video = TestMedia::VideoGenerator::Create({.width = 160, .height = 96, .gopSize = 10});
        auto tone = TestMedia::ToneGenerator::Create({.sampleRate = c.sampleRate, .channels = 2});
        ASSERT_TRUE(video && tone);

        // The mirror window's side.
        PacketSinkDeCoder videoDecoder, audioDecoder;
        FrameSinkVideoCache cache;
        WatchingSink pictures(&cache), sound;
        // The cache is added before the watching sink and so gets each picture first. The other
        // way round, the first TakeFrame would find nothing.
        videoDecoder.AddFrameSink(&cache);
        videoDecoder.AddFrameSink(&pictures);
        audioDecoder.AddFrameSink(&sound);
        vnsm_test::KeyStateTable keys;
        vnsm_test::MemoryClipboard clipboard;
        vnsm_test::RecordingServerNotify notify;
        LoopbackPair videoLink, audioLink, controlLink;
        {
            // The inner block destroys the manager before the decoders, sinks, input stubs and
            // notify object that it was given pointers or references to.
            AndroidPlayManager manager(false, keys, clipboard);
            manager.VideoStream().AddSink(&videoDecoder);
            manager.AudioStream().AddSink(&audioDecoder);
            manager.SetServerNotify(&notify);
            // Start comes before the sockets are handed over, and the sinks are attached before
            // both, so no packet can pass them by.
            manager.Start(scrcpy);
            // The app mode has no control connection here, so an empty socket takes its place.
            manager.SetSockets(videoLink.TakePc(), audioLink.TakePc(),
                               scrcpy ? controlLink.TakePc() : CTcpSocket());

            // The phone's side.
            constexpr int kPictures = 30;
            Bytes videoBytes = scrcpy ? ScrcpyVideoHeader(kCodecH264, 160, 96) : AppVideoHeader(160, 96);
            // The configuration packet goes ahead of the pictures, because a decoder needs the
            // H.264 parameter sets before the first one.
            Append(videoBytes, VideoPacket(c.mode, video->ConfigPacket()));
            for (const TestMedia::MediaPacket& p : video->EncodeAll(kPictures))
                Append(videoBytes, VideoPacket(c.mode, p));
            Bytes audioBytes = scrcpy ? ScrcpyAudioHeader(kCodecRaw) : AppAudioHeader(c.sampleRate, 2);
            // A fifth of a second of sound: 9600 at 48000 Hz and 8820 at 44100 Hz.
            for (const TestMedia::MediaPacket& p : tone->EncodeAll(c.sampleRate / 5))
                Append(audioBytes, AudioPacket(p));
            ASSERT_TRUE(videoLink.PhoneSends(videoBytes));
            ASSERT_TRUE(audioLink.PhoneSends(audioBytes));

            // Both waits come before Stop, since stopping earlier could cut off data still on its
            // way. The connection is open all the while, so all 30 pictures have to come out
            // without an end of stream to flush the decoder.
            ASSERT_TRUE(pictures.WaitForPictures(kPictures));
            ASSERT_TRUE(sound.WaitForSamples(tone->SamplesEncoded()));
            manager.Stop();
            // After this the streams are joined, and the sinks' fields can be read without their
            // lock.
            manager.WaitStop();

            // Comparing with 0 to 29 catches lost, repeated and reordered pictures as well as a -1
            // from an empty cache.
            std::vector<int> all(kPictures);
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(pictures.m_numbers, all);
            EXPECT_EQ(pictures.m_width, 160);
            EXPECT_EQ(sound.m_samples, tone->SamplesEncoded());
            EXPECT_EQ(sound.m_rate, c.sampleRate);
            EXPECT_EQ(sound.m_channels, 2);
        }
        // Checked after the manager is gone, so a second "stopped" from its destructor would show
        // up as well.
        EXPECT_EQ(notify.Events(), (std::vector<std::string>{"started", "volume:100", "stopped"}));
    }
}
