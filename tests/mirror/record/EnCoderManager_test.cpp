// The recording job on a cache fed by a pattern thread: set-up and its failures, the encoder
// each container gets, one worker for gif, a failing video worker, destruction while running,
// screenshots.
#include "mirror/record/EnCoderManager.h"
#include "mirror/record/MCEnCoderHw.h"
#include "mirror/record/MediaCache.h"
#include "tests/support/CacheFeeder.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/RecordFrames.h"
#include "tests/support/RecordedFile.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestEvent.h"

#include <gtest/gtest.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// The order of the members is the order of safety at teardown: they are destroyed from the last
// up, so the job goes first, while the cache it points at and the waiter it reports to still
// exist. The feeder goes before the cache it fills.
class EnCoderManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestMedia::QuietFFmpegLog();
        ASSERT_EQ(m_cache.Init(), 0);
        m_job.SetResultNotify(&m_result);
    }
    std::string PathOf(const std::string& name) const { return (m_dir.Path() / name).string(); }
    // The assertion leaves just this helper when no picture arrives; the test body runs on and
    // meets the failure again at InitEnCoder, which needs a picture in the cache.
    void Feed(int width, int height, bool sound = true)
    {
        m_feeder = std::make_unique<vnsm_test::CacheFeeder>(m_cache, width, height, sound);
        ASSERT_TRUE(m_feeder->WaitForPicture());
    }

    ScratchDir m_dir;
    MediaCache m_cache;
    vnsm_test::ResultWaiter m_result;
    std::unique_ptr<vnsm_test::CacheFeeder> m_feeder;
    EnCoderManager m_job{&m_cache};
};

// A clock that only the audio worker's waits move on; the video worker's ticks follow it. Once
// it is `stopAfterUs` past its start the job is stopped, and from then on nothing waits.
class AudioPacedClock
{
public:
    // The stop time is taken from m_us, which works because m_us is declared, and so initialised,
    // before m_stopAt. With 500000 the stop lies at 1000500000.
    AudioPacedClock(EnCoderManager& job, std::int64_t stopAfterUs) : m_job(job), m_stopAt(m_us + stopAfterUs) {}

    // The three functions hold `this`, so the object has to outlive every call a worker makes
    // through the returned clock.
    RecordClock Clock()
    {
        RecordClock clock;
        clock.now = [this]
        {
            std::lock_guard<std::mutex> guard(m_lock);
            return m_us;
        };
        clock.sleep = [this](int ms)
        {
            bool stop = false;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // Milliseconds become microseconds, widened first so that the product is not
                // formed in int.
                m_us += std::int64_t{ms} * 1000;
                // True for one caller alone: m_stopped is set under the same lock, so a later
                // sleep past the stop time does not stop the job again.
                stop = !m_stopped && m_us >= m_stopAt;
                m_stopped = m_stopped || stop;
            }
            m_changed.notify_all();
            // Called with the lock released. The mutex is not recursive, so anything StopWork does
            // or wakes that reads the clock would otherwise block on it.
            if (stop)
                m_job.StopWork();
        };
        clock.sleepUntil = [this](std::int64_t us)
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // Without m_stopped in the condition, a waiter whose time lies past the last sleep
            // would never wake, since nothing but sleep moves the time on.
            m_changed.wait(guard, [&] { return m_us >= us || m_stopped; });
        };
        return clock;
    }

private:
    EnCoderManager& m_job;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::int64_t m_us = 1'000'000'000;
    const std::int64_t m_stopAt;
    bool m_stopped = false;
};

TEST_F(EnCoderManagerTest, AStartBeforeTheFirstPictureFails)
{
    EnCoderOption options;
    EXPECT_EQ(m_job.InitEnCoder(PathOf("early.mp4"), &options), AVERROR(EINVAL));
    const MCErrorInfo error = m_job.GetLastError();
    EXPECT_EQ(error.code, AVERROR(EINVAL));
    EXPECT_EQ(error.text, "无效参数");
    EXPECT_EQ(error.where, "EnCoderManager::InitEnCoder");
    // The return value is 0 even though nothing was set up, so it does not tell whether a
    // recording runs; RunningWorkers and GetLastError do.
    EXPECT_EQ(m_job.StartWork(), 0);
    EXPECT_EQ(m_job.RunningWorkers(), 0) << "a failed set-up does not start";
}

TEST_F(EnCoderManagerTest, EachContainerGetsItsEncoders)
{
    // No sound is fed, yet the video containers below must still get an audio encoder: set-up does
    // not depend on sound having arrived.
    Feed(160, 96, false);
    // A videoCodec of 0 leaves the choice to the container, while the picture files name theirs.
    // Asking for hardware is a wish: wmv and gif ask for it and still get a software encoder.
    // Without it mp4 keeps H264, but avi falls to MPEG4 and flv to FLV1.
    const struct
    {
        const char* file;
        bool hardware;
        int videoCodec;
        bool hardwareEncoder;
        AVCodecID video;
        AVCodecID audio;
    } cases[] = {
        {"a.mp4", true, 0, true, AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
        {"b.avi", true, 0, true, AV_CODEC_ID_H264, AV_CODEC_ID_MP3},
        {"c.flv", true, 0, true, AV_CODEC_ID_H264, AV_CODEC_ID_MP3},
        {"d.mp4", false, 0, false, AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
        {"e.avi", false, 0, false, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
        {"f.flv", false, 0, false, AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3},
        {"g.wmv", true, 0, false, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMAV2},
        {"h.gif", true, 0, false, AV_CODEC_ID_GIF, AV_CODEC_ID_NONE},
        {"i.png", false, AV_CODEC_ID_PNG, false, AV_CODEC_ID_PNG, AV_CODEC_ID_NONE},
        {"j.jpg", false, AV_CODEC_ID_MJPEG, false, AV_CODEC_ID_MJPEG, AV_CODEC_ID_NONE},
        {"k.bmp", false, AV_CODEC_ID_BMP, false, AV_CODEC_ID_BMP, AV_CODEC_ID_NONE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        EnCoderOption options;
        options.hardware = c.hardware;
        options.videoCodec = c.videoCodec;
        // A set-up job that never starts is destroyed with its file unfinished.
        EnCoderManager job(&m_cache);
        ASSERT_EQ(job.InitEnCoder(PathOf(c.file), &options), 0) << job.GetLastError().text;
        ASSERT_NE(job.VideoEncoder(), nullptr);
        // The class of the encoder object has to be checked as well as its codec, because a.mp4
        // and d.mp4 both give H264 and differ only here.
        EXPECT_EQ(dynamic_cast<MCEnCoderHw*>(job.VideoEncoder()) != nullptr, c.hardwareEncoder);
        EXPECT_EQ(job.VideoEncoder()->GetCodecContext()->codec_id, c.video);
        if (c.video == AV_CODEC_ID_H264)
        {
            // A count of 0 lets the library choose the number of threads, so the test rules out 1
            // and does not ask for a particular number.
            EXPECT_NE(job.VideoEncoder()->GetCodecContext()->thread_count, 1) << "libx264 may use every core";
        }
        if (c.audio == AV_CODEC_ID_NONE)
            EXPECT_EQ(job.AudioEncoder(), nullptr);
        else
        {
            ASSERT_NE(job.AudioEncoder(), nullptr);
            EXPECT_EQ(job.AudioEncoder()->GetCodecContext()->codec_id, c.audio);
            EXPECT_EQ(job.AudioEncoder()->GetCodecContext()->sample_rate, 44100);
        }
    }
}

TEST_F(EnCoderManagerTest, SoundQueuedBeforeTheStartIsNotRecorded)
{
    // One picture and a little sound are pushed by hand instead of through Feed, so that nothing
    // more arrives once the job runs. Push leaves the caller its own frame, which is freed here.
    AVFrame* picture = vnsm_test::MakeYuvPicture(160, 96);
    m_cache.GetVideoSink()->Push(picture);
    av_frame_free(&picture);
    // Ten frames of 1024 samples at 48000 Hz are 10240 samples, about 0.21 seconds of tone waiting
    // in the queue.
    for (int i = 0; i < 10; ++i)
    {
        AVFrame* sound = vnsm_test::MakeToneFrame(48000, 2, 1024, i * 1024);
        m_cache.GetAudioSink()->Push(sound);
        av_frame_free(&sound);
    }
    // Half a second during which no sound arrives, as the audio worker counts it: a worker a busy
    // machine starts late would otherwise record nothing at all.
    AudioPacedClock clock(m_job, 500000);
    // Set before StartWork, so that the workers wait on this clock from their first pass. The test
    // never calls StopWork itself; the clock does once half a second has been slept.
    m_job.SetClock(clock.Clock());
    EnCoderOption options;
    ASSERT_EQ(m_job.InitEnCoder(PathOf("late.mp4"), &options), 0) << m_job.GetLastError().text;
    ASSERT_EQ(m_job.StartWork(), 0);
    ASSERT_TRUE(m_result.Wait());
    EXPECT_EQ(m_job.GetLastError().text, "");
    // Had the queued tone been taken, it would open the track.
    const auto sound = vnsm_test::DecodeSound(PathOf("late.mp4"));
    // The size comes first, because an empty track would also contain no tone and prove nothing.
    // Below -60 dB the track is practically silent.
    ASSERT_GE(sound.samples.size(), 2u * 1024);
    EXPECT_LT(vnsm_test::LevelDb(sound.samples.data(), sound.samples.size()), -60);
}

TEST_F(EnCoderManagerTest, AnOddPictureRecordsAtTheEvenSize)
{
    // Only the height is odd: 2341 loses its last line and becomes 2340, while 1080 stays. A 4:2:0
    // picture halves its colour planes in both directions, so H264 in that format needs even
    // sides.
    Feed(1080, 2341, false);
    EnCoderOption options;
    options.audio = false;
    ASSERT_EQ(m_job.InitEnCoder(PathOf("odd.mp4"), &options), 0) << m_job.GetLastError().text;
    ASSERT_EQ(m_job.StartWork(), 0);
    m_job.StopWork();
    ASSERT_TRUE(m_result.Wait());
    EXPECT_EQ(m_job.GetLastError().text, "");
    const auto file = vnsm_test::ProbeRecording(PathOf("odd.mp4"));
    ASSERT_NE(file.Find(0), nullptr);
    EXPECT_EQ(file.Find(0)->width, 1080);
    EXPECT_EQ(file.Find(0)->height, 2340);
}

TEST_F(EnCoderManagerTest, AGifRecordingRunsOneWorker)
{
    Feed(160, 96);
    EnCoderOption options; // sound asked for, but gif takes none
    ASSERT_EQ(m_job.InitEnCoder(PathOf("clip.gif"), &options), 0) << m_job.GetLastError().text;
    ASSERT_EQ(m_job.StartWork(), 0);
    // Read before StopWork, because afterwards the worker may already have ended and left the
    // count at 0.
    EXPECT_EQ(m_job.RunningWorkers(), 1);
    m_job.StopWork();
    ASSERT_TRUE(m_result.Wait());
    EXPECT_EQ(m_job.GetLastError().text, "");
    const auto file = vnsm_test::ProbeRecording(PathOf("clip.gif"));
    ASSERT_EQ(file.streams.size(), 1u);
    EXPECT_EQ(file.streams[0].codecId, AV_CODEC_ID_GIF);
}

TEST_F(EnCoderManagerTest, AFailingVideoWorkerEndsTheJobOnceWithItsError)
{
    Feed(160, 96);
    EnCoderOption options;
    ASSERT_EQ(m_job.InitEnCoder(PathOf("broken.mp4"), &options), 0) << m_job.GetLastError().text;
    ASSERT_EQ(m_job.StartWork(), 0);
    EXPECT_EQ(m_job.RunningWorkers(), 2);
    // Switched only after both workers were counted, so the failure strikes a recording under way.
    // Nobody calls StopWork: the failing video worker has to bring the audio worker down with it.
    m_feeder->SetPictureFormat(AV_PIX_FMT_VAAPI); // a picture the recorder cannot take
    ASSERT_TRUE(m_result.Wait()) << "the audio worker was stopped too";
    EXPECT_EQ(m_job.RunningWorkers(), 0);
    const MCErrorInfo error = m_job.GetLastError();
    // The job keeps the place where the video worker failed; the audio worker ending after it must
    // not replace that error.
    EXPECT_EQ(error.where, "VideoFilter::SendFilterFrame");
    EXPECT_LT(error.code, 0);
    EXPECT_NE(error.text, "");
    // The feeder is taken away before the count is read, so a late second report would have had
    // more time to show.
    m_feeder.reset();
    EXPECT_EQ(m_result.Calls(), 1);
}

TEST_F(EnCoderManagerTest, AVideoWorkerThatFailsAtOnceStillEndsTheJobOnce)
{
    Feed(160, 96);
    {
        // The job lives in its own scope so that its destructor has run before the reports are
        // counted below.
        EnCoderManager job(&m_cache);
        job.SetResultNotify(&m_result);
        EnCoderOption options;
        ASSERT_EQ(job.InitEnCoder(PathOf("early.mp4"), &options), 0) << job.GetLastError().text;
        // The video worker's first pass fails, possibly before the audio worker has started.
        m_feeder->SetPictureFormat(AV_PIX_FMT_VAAPI);
        // The pattern thread may have left an older, usable picture in the cache. Starting before
        // a picture of the new format is there would let the first pass succeed.
        ASSERT_TRUE(TestMedia::WaitUntil(
            [this]
            {
                AVFrame* picture = m_cache.GetVideoFrame();
                const bool switched = picture && picture->format == AV_PIX_FMT_VAAPI;
                // The frame belongs to the caller, so each poll frees it, after its format was
                // read. An empty cache gives null, which av_frame_free accepts.
                av_frame_free(&picture);
                return switched;
            }));
        ASSERT_EQ(job.StartWork(), 0);
        ASSERT_TRUE(m_result.Wait());
        EXPECT_EQ(job.GetLastError().where, "VideoFilter::SendFilterFrame");
    }
    EXPECT_EQ(m_result.Calls(), 1) << "once, also after both workers were joined";
}

TEST_F(EnCoderManagerTest, DestroyingARunningJobFinishesItFirst)
{
    Feed(160, 96);
    {
        EnCoderManager job(&m_cache);
        job.SetResultNotify(&m_result);
        EnCoderOption options;
        ASSERT_EQ(job.InitEnCoder(PathOf("cut.mp4"), &options), 0) << job.GetLastError().text;
        // No StopWork follows: leaving the scope destroys the job with its workers running, and
        // the destructor must stop them, wait for them and let the report go out while m_result is
        // still there.
        ASSERT_EQ(job.StartWork(), 0);
    }
    EXPECT_EQ(m_result.Calls(), 1) << "the last worker reported before the job was taken apart";
    const auto file = vnsm_test::ProbeRecording(PathOf("cut.mp4"));
    // An mp4 normally has its index written at the end, so a file abandoned half-way would not
    // open.
    EXPECT_TRUE(file.opened) << "the trailer was written";
}

TEST_F(EnCoderManagerTest, AJobCanBeSetUpAgainAfterAFailure)
{
    EnCoderOption options;
    // Fails for want of a picture, as nothing has been fed yet. The same job object is then set up
    // again, so InitEnCoder has to clear what the failed attempt left.
    EXPECT_NE(m_job.InitEnCoder(PathOf("first.mp4"), &options), 0);
    Feed(160, 96);
    ASSERT_EQ(m_job.InitEnCoder(PathOf("second.mp4"), &options), 0);
    EXPECT_EQ(m_job.GetLastError().text, "") << "the earlier failure is gone";
    ASSERT_EQ(m_job.StartWork(), 0);
    m_job.StopWork();
    ASSERT_TRUE(m_result.Wait());
    EXPECT_EQ(m_job.GetLastError().text, "");
}

TEST_F(EnCoderManagerTest, ScreenshotsHoldOnePictureWithThePaintLayer)
{
    Feed(160, 96, false);
    // An opaque red square over the left half of a layer of the picture's size.
    std::vector<std::uint8_t> layer(160 * 96 * 4, 0);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 80; ++x)
        {
            // Four bytes per pixel in the order blue, green, red, alpha, row by row: the pixel at
            // (40, 48) starts at (48 * 160 + 40) * 4 = 30880. Bytes left at 0 stay transparent.
            std::uint8_t* pixel = &layer[(y * 160 + x) * 4];
            pixel[2] = 255;
            pixel[3] = 255;
        }
    m_cache.SetPaintFrame(MediaCache::PaintBitmap{160, 96, layer.data()});
    const struct
    {
        const char* file;
        int codec;
    } shots[] = {{"shot.png", AV_CODEC_ID_PNG}, {"shot.jpg", AV_CODEC_ID_MJPEG}, {"shot.bmp", AV_CODEC_ID_BMP}};
    for (const auto& shot : shots)
    {
        SCOPED_TRACE(shot.file);
        // One waiter per shot, so that its count covers one job alone, and declared before the job
        // so that it outlives it.
        vnsm_test::ResultWaiter result;
        EnCoderManager job(&m_cache);
        job.SetResultNotify(&result);
        EnCoderOption options;
        options.audio = false;
        options.hardware = false;
        options.videoCodec = shot.codec;
        ASSERT_EQ(job.InitEnCoder(PathOf(shot.file), &options), 0) << job.GetLastError().text;
        ASSERT_EQ(job.StartWork(), 0);
        job.StopWork();
        ASSERT_TRUE(result.Wait());
        EXPECT_EQ(job.GetLastError().text, "");
        // Up to ten pictures are asked for, so that a surplus one would be noticed instead of cut
        // off.
        const auto pictures = vnsm_test::DecodePictures(PathOf(shot.file), 10);
        ASSERT_EQ(pictures.size(), 1u);
        ASSERT_EQ(pictures[0].width, 160);
        // Column 40 is the middle of the red half and column 120 the middle of the bare half. The
        // limits are loose because the jpg is lossy.
        const std::uint8_t* red = pictures[0].At(40, 48);
        EXPECT_GT(red[0], 200);
        EXPECT_LT(red[1], 60);
        const std::uint8_t* picture = pictures[0].At(120, 48);
        EXPECT_NEAR(picture[0], picture[1], 30) << "the grey picture shows beside the square";
        EXPECT_EQ(result.Calls(), 1);
    }
}
TEST_F(EnCoderManagerTest, AStopBeforeTheStartHolds)
{
    Feed(160, 96);
    EnCoderOption options;
    ASSERT_EQ(m_job.InitEnCoder(PathOf("stopped.mp4"), &options), 0) << m_job.GetLastError().text;
    // StartWork must not clear a stop that came before it. If it did, the workers would run on and
    // the wait below would fail.
    m_job.StopWork();
    ASSERT_EQ(m_job.StartWork(), 0);
    ASSERT_TRUE(m_result.Wait()) << "both workers end without another StopWork";
    EXPECT_EQ(m_job.GetLastError().text, "");
    const auto file = vnsm_test::ProbeRecording(PathOf("stopped.mp4"));
    ASSERT_NE(file.Find(0), nullptr);
    EXPECT_EQ(file.Find(0)->packetTimes.size(), 1u) << "the one picture a stopped video worker takes";
}

TEST_F(EnCoderManagerTest, ANameAlreadyTakenIsRefusedAndLeftAsItWas)
{
    namespace fs = std::filesystem;
    Feed(160, 96, false);
    auto write = [](const fs::path& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    };
    auto read = [](const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A missing file reads as the empty string too, so the link to nowhere and the empty file
        // look alike here; the check on the other file tells them apart.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Links are followed when a file is opened, so writing through one would overwrite or create
    // the other file. The hard link is the subtle row: the file is empty, like a reserved name,
    // but it has a second name and so may belong to someone else.
    const struct
    {
        const char* what;
        std::function<void(const fs::path& name, const fs::path& other)> make;
        const char* nameHolds;  // what reading the name gives afterwards
        bool otherExists;       // the other file afterwards
    } cases[] = {
        {"a file", [&](const fs::path& name, const fs::path&) { write(name, "keep"); }, "keep", false},
        {"a link to a file",
         [&](const fs::path& name, const fs::path& other)
         {
             write(other, "keep");
             fs::create_symlink(other, name);
         },
         "keep", true},
        {"a link to nowhere", [](const fs::path& name, const fs::path& other) { fs::create_symlink(other, name); },
         "", false},
        {"a second name of an empty file",
         [&](const fs::path& name, const fs::path& other)
         {
             write(other, "");
             fs::create_hard_link(other, name);
         },
         "", true},
    };
    const struct
    {
        const char* extension;
        int codec;
    } outputs[] = {{"mp4", 0}, {"png", AV_CODEC_ID_PNG}};
    int n = 0;
    for (const auto& output : outputs)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + " as " + output.extension);
            const fs::path name = PathOf("taken" + std::to_string(n) + "." + output.extension);
            // Both names take the same number, which is raised only here, so the eight
            // combinations use 0 to 7 and never meet each other's files.
            const fs::path other = PathOf("other" + std::to_string(n++) + ".bin");
            c.make(name, other);
            EnCoderManager job(&m_cache);
            EnCoderOption options;
            options.audio = false;
            options.videoCodec = output.codec;
            // The refusal already comes from set-up, where the head is written, so no worker has
            // to start to find it out.
            EXPECT_EQ(job.InitEnCoder(name.string(), &options), AVERROR(EEXIST));
            EXPECT_EQ(job.GetLastError().code, AVERROR(EEXIST));
            EXPECT_EQ(job.GetLastError().where, "MCMuxerBase::WriteHead");
            EXPECT_EQ(read(name), c.nameHolds);
            EXPECT_EQ(fs::exists(other), c.otherExists);
            // A link and its target read the same, so one expected text serves for both names.
            if (c.otherExists)
                EXPECT_EQ(read(other), c.nameHolds);
        }

    // The caller reserves its name with an empty file of its own: that one is written.
    for (const auto& output : outputs)
    {
        SCOPED_TRACE(output.extension);
        const fs::path name = PathOf(std::string("reserved.") + output.extension);
        write(name, "");
        vnsm_test::ResultWaiter result;
        EnCoderManager job(&m_cache);
        job.SetResultNotify(&result);
        EnCoderOption options;
        options.audio = false;
        options.videoCodec = output.codec;
        ASSERT_EQ(job.InitEnCoder(name.string(), &options), 0) << job.GetLastError().text;
        ASSERT_EQ(job.StartWork(), 0);
        job.StopWork();
        ASSERT_TRUE(result.Wait());
        EXPECT_EQ(job.GetLastError().text, "");
        EXPECT_TRUE(vnsm_test::ProbeRecording(name.string()).opened);
    }
}
} // namespace
