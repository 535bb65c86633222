// The iPhone's two streams: the video pump lives through refusing sinks, the audio pump ends at
// the first refusal, new sound parameters ride on exactly one packet, stills pick their decoder
// by their first bytes, and only a start revives a stopped pump.
#include "mirror/ios/AirPlayAudioStream.h"
#include "mirror/ios/AirPlayVideoStream.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/PacketRingQueue.h"
#include "tests/support/GatedPacketSink.h"
#include "tests/support/TestEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using TestMedia::GatedPacketSink;

namespace
{
// Queues a one-byte packet; false when the queue stayed full.
bool Queue(PacketRingQueue& queue, std::uint8_t byte)
{
    AVPacket* packet = av_packet_alloc();
    bool ok = packet && av_new_packet(packet, 1) == 0;
    if (ok)
    {
        packet->data[0] = byte;
        ok = queue.Push(packet, 10000);
    }
    // The packet is freed here whether or not the push worked, so the queue may not go on using
    // this AVPacket itself.
    av_packet_free(&packet);
    return ok;
}

// Stop on its own would block, since it waits for the request, so the request has to come first.
template <typename Stream>
void StopStream(Stream& stream)
{
    stream.RequestStop();
    stream.Stop();
}

// Runs a stop on a thread of its own; `returned` tells whether it came back.
template <typename Stream>
struct Stopper
{
    // Members are built in declaration order, so calling and returned exist before the thread that
    // uses them starts. The thread must stay the last member.
    explicit Stopper(Stream& stream)
        : thread([this, &stream]
                 {
                     calling.Set();
                     stream.Stop();
                     returned = true;
                 })
    {
    }
    // Leaving the scope waits until Stop has come back, so the stop request has to be made before
    // the block ends.
    ~Stopper() { thread.join(); }
    TestMedia::TestEvent calling;
    std::atomic<bool> returned{false};
    std::thread thread;
};
} // namespace

TEST(AirPlayStreams, StopWaitsForTheStopRequest)
{
    PacketRingQueue queue(3);
    IOS::AirPlayVideoStream video(&queue);
    GatedPacketSink sink;
    video.AddSink(&sink);
    ASSERT_TRUE(video.SetVideoParams(nullptr, 0, 160, 96));
    ASSERT_TRUE(video.Start());
    {
        Stopper<IOS::AirPlayVideoStream> stopper(video);
        ASSERT_TRUE(stopper.calling.Wait());
        // The pump still delivers after the stop was called: the stop waits for the request.
        ASSERT_TRUE(Queue(queue, 1));
        ASSERT_TRUE(sink.WaitPackets(1));
        EXPECT_FALSE(stopper.returned);
        video.RequestStop();
    }
    EXPECT_EQ(sink.Closes(), 1);
    EXPECT_FALSE(video.IsPumping());
}

// Packet 1 is held in the sink while 2, 3 and 4 fill the three slots. The restart drops those
// three and the new pump delivers 5, so the sink sees {1, 5}, with one opening and one close for
// each of the two pumps.
TEST(AirPlayStreams, SecondVideoStartEndsTheOldPumpAndEmptiesTheQueue)
{
    PacketRingQueue queue(3);
    IOS::AirPlayVideoStream video(&queue);
    GatedPacketSink sink;
    video.AddSink(&sink);
    ASSERT_TRUE(video.SetVideoParams(nullptr, 0, 160, 96));
    ASSERT_TRUE(video.Start());
    sink.Hold();
    ASSERT_TRUE(Queue(queue, 1));
    ASSERT_TRUE(sink.WaitHeld());
    for (std::uint8_t b : {2, 3, 4})
        ASSERT_TRUE(Queue(queue, b));
    // Start waits for the old pump, which the sink is holding. Called on this thread it would
    // never get to the Release below.
    auto restart = std::async(std::launch::async, [&] { return video.Start(); });
    // The old pump is told to end while it is still held, so it takes nothing more.
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return video.StopRequested(); }));
    // Let go any earlier, the old pump could take packet 2 before it learned that it should end.
    sink.Release();
    ASSERT_TRUE(restart.get());
    ASSERT_TRUE(Queue(queue, 5));
    ASSERT_TRUE(sink.WaitPackets(2));
    StopStream(video);
    EXPECT_EQ(sink.Bytes(), (std::vector<int>{1, 5})) << "packets queued for the old pump are dropped";
    EXPECT_EQ(sink.OpenedCodecs(), (std::vector<int>{AV_CODEC_ID_H264, AV_CODEC_ID_H264}));
    EXPECT_EQ(sink.Closes(), 2);
}

TEST(AirPlayStreams, RefusingSinksEndTheAudioPumpButNotTheVideoPump)
{
    struct Case
    {
        const char* name;
        bool audio;
        bool refuseOpen;
        // Counts from zero, so 0 refuses the first packet and -1 refuses none. The sink still
        // lists a packet it refuses: the audio case that ends at its first push has {1} as
        // delivered.
        int refuseAt;
        std::vector<int> delivered; // of the packets 1, 2, 3
    };
    const std::vector<Case> cases = {
        {"video, open refused", false, true, -1, {1, 2, 3}},
        {"video, first push refused", false, false, 0, {1, 2, 3}},
        {"audio, open refused", true, true, -1, {}},
        {"audio, first push refused", true, false, 0, {1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PacketRingQueue queue(3);
        IOS::AirPlayVideoStream video(&queue);
        IOS::AirPlayAudioStream audio(&queue);
        // The conditional needs one common type for two different streams, so one side is cast to
        // the base and the other converts to it.
        StreamBase& stream = c.audio ? static_cast<StreamBase&>(audio) : video;
        GatedPacketSink sink;
        sink.openResult = !c.refuseOpen;
        sink.refuseAt = c.refuseAt;
        stream.AddSink(&sink);
        TestMedia::TestEvent ended;
        stream.SetEndCallback([&] { ended.Set(); });
        ASSERT_TRUE(c.audio ? audio.SetAudioParams(44100, 2, AV_CODEC_ID_AAC, nullptr, 0)
                            : video.SetVideoParams(nullptr, 0, 160, 96));
        ASSERT_TRUE(stream.Start());
        if (c.audio && c.refuseOpen)
        {
            // With the open refused the pump ends before it takes a packet. The three packets
            // below then just fill the three slots, which is why none of the pushes has to wait
            // for room.
            ASSERT_TRUE(ended.Wait()) << "the pump ends without a packet";
        }
        for (std::uint8_t b : {1, 2, 3})
            ASSERT_TRUE(Queue(queue, b));
        if (c.audio)
        {
            ASSERT_TRUE(ended.Wait());
        }
        else
        {
            ASSERT_TRUE(sink.WaitPackets(3));
            // Has to be checked before StopStream, which ends the video pump too and sets the
            // event.
            EXPECT_FALSE(ended.IsSet());
        }
        c.audio ? StopStream(audio) : StopStream(video);
        EXPECT_TRUE(ended.IsSet());
        EXPECT_EQ(sink.Bytes(), c.delivered);
        EXPECT_EQ(sink.Closes(), 1);
    }
}

// Two formats and four packets: 1 and 3 are marked as changed, 2 and 4 are not. The restart after
// the second format must neither lose the mark nor set it twice.
TEST(AirPlayStreams, NewAudioParametersRideOnTheFirstPacketOnly)
{
    PacketRingQueue queue(30);
    IOS::AirPlayAudioStream audio(&queue);
    GatedPacketSink sink;
    audio.AddSink(&sink);
    const std::uint8_t config[] = {0x12, 0x10};
    ASSERT_TRUE(Queue(queue, 9)) << "queued before the parameters: emptied by them";
    ASSERT_TRUE(audio.SetAudioParams(44100, 2, AV_CODEC_ID_AAC, config, 2));
    EXPECT_EQ(queue.Count(), 0);
    ASSERT_TRUE(audio.Start());
    ASSERT_TRUE(Queue(queue, 1));
    ASSERT_TRUE(Queue(queue, 2));
    // The next parameters empty the queue, so both packets have to be through before the format
    // changes.
    ASSERT_TRUE(sink.WaitPackets(2));
    // A format change while pumping marks the next packet again, also when a restart follows.
    ASSERT_TRUE(audio.SetAudioParams(48000, 1, AV_CODEC_ID_PCM_S16LE, nullptr, 0));
    ASSERT_TRUE(audio.Start());
    ASSERT_TRUE(Queue(queue, 3));
    ASSERT_TRUE(Queue(queue, 4));
    ASSERT_TRUE(sink.WaitPackets(4));
    StopStream(audio);

    const auto infos = sink.Infos();
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(sink.Bytes(), (std::vector<int>{1, 2, 3, 4}));
    const std::vector<bool> marked = {infos[0].configChanged, infos[1].configChanged, infos[2].configChanged,
                                      infos[3].configChanged};
    EXPECT_EQ(marked, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(infos[0].mediaType, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(infos[0].sampleRate, 44100);
    EXPECT_EQ(infos[0].channels, 2);
    EXPECT_EQ(infos[0].codecId, AV_CODEC_ID_AAC);
    EXPECT_EQ(infos[0].extradata, (std::vector<std::uint8_t>{0x12, 0x10}));
    EXPECT_EQ(infos[2].sampleRate, 48000);
    EXPECT_EQ(infos[2].channels, 1);
    EXPECT_EQ(infos[2].codecId, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(infos[2].extradata, (std::vector<std::uint8_t>{0x12, 0x10})) << "no new bytes keep the old ones";

    AVCodecParameters* params = audio.CopyParameters();
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->format, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(params->codec_type, AVMEDIA_TYPE_AUDIO);
    avcodec_parameters_free(&params);
}

TEST(AirPlayStreams, PictureParametersFollowTheData)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> data;
        bool ok;
        int codec; // after the call; H.264 when unchanged
    };
    // At least three bytes are needed to tell a still. PNG is found with or without the leading
    // 0x89, and data that matches neither kind is taken as JPEG.
    const std::vector<Case> cases = {
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, true, AV_CODEC_ID_MJPEG},
        {"bare P", {'P', 'N', 'G'}, true, AV_CODEC_ID_PNG},
        {"PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A}, true, AV_CODEC_ID_PNG},
        {"other data", {0x00, 0x01, 0x02}, true, AV_CODEC_ID_MJPEG},
        {"two bytes", {'P', 'N'}, false, AV_CODEC_ID_H264},
        {"nothing", {}, false, AV_CODEC_ID_H264},
    };
    const std::uint8_t sps[] = {0, 0, 0, 1, 0x67, 0x42};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PacketRingQueue queue(3);
        IOS::AirPlayVideoStream video(&queue);
        // Starts from an H.264 format with a size and extradata, so that a refused call can be
        // seen to have changed nothing.
        ASSERT_TRUE(video.SetVideoParams(sps, sizeof sps, 1170, 2532));
        EXPECT_EQ(video.SetImageParams(c.data.empty() ? nullptr : c.data.data(), static_cast<int>(c.data.size())),
                  c.ok);
        AVCodecParameters* params = video.CopyParameters();
        ASSERT_NE(params, nullptr);
        EXPECT_EQ(params->codec_id, c.codec);
        EXPECT_EQ(params->codec_type, AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(params->format, AV_PIX_FMT_YUVJ420P);
        // An accepted still sets the size to 0 by 0, while a refused one leaves the 1170 by 2532
        // of the mirroring format.
        EXPECT_EQ(params->width, c.ok ? 0 : 1170);
        EXPECT_EQ(params->height, c.ok ? 0 : 2532);
        ASSERT_EQ(params->extradata_size, 6) << "a still keeps the extradata";
        EXPECT_EQ(std::vector<std::uint8_t>(params->extradata, params->extradata + 6),
                  std::vector<std::uint8_t>(sps, sps + 6));
        avcodec_parameters_free(&params);
    }
}

TEST(AirPlayStreams, ParameterCallsDoNotReviveAStoppedPump)
{
    PacketRingQueue videoQueue(3), audioQueue(30);
    IOS::AirPlayVideoStream video(&videoQueue);
    IOS::AirPlayAudioStream audio(&audioQueue);
    GatedPacketSink videoSink, audioSink;
    video.AddSink(&videoSink);
    audio.AddSink(&audioSink);
    ASSERT_TRUE(video.SetVideoParams(nullptr, 0, 160, 96));
    ASSERT_TRUE(audio.SetAudioParams(44100, 2, AV_CODEC_ID_AAC, nullptr, 0));
    ASSERT_TRUE(video.Start());
    ASSERT_TRUE(audio.Start());
    video.RequestStop();
    audio.RequestStop();
    // Format calls that come late, between the request and the join.
    const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    // These three calls set parameters on streams whose stop has already been asked for. None of
    // them may take the request back, or the Stop below would wait for a pump that goes on
    // running.
    video.SetVideoParams(nullptr, 0, 320, 192);
    video.SetImageParams(jpeg, sizeof jpeg);
    audio.SetAudioParams(48000, 2, AV_CODEC_ID_PCM_S16LE, nullptr, 0);
    // Stop joins its pump, so a revived one shows up as a timeout of this future and not as a
    // wrong value.
    auto stops = std::async(std::launch::async,
                            [&]
                            {
                                video.Stop();
                                audio.Stop();
                            });
    ASSERT_EQ(stops.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a pump was revived";
    // A single close for each sink shows that no second pump was opened by the late calls.
    EXPECT_EQ(videoSink.Closes(), 1);
    EXPECT_EQ(audioSink.Closes(), 1);
}
