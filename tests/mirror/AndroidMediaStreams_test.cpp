// The Android video and audio streams against a phone end that writes the exact bytes.
#include "mirror/android/AndroidPlayAudioStream.h"
#include "mirror/android/AndroidPlayVideoStream.h"
#include "mirror/android/AndroidStreamWire.h"
#include "mirror/media/FFmpeg.h"
#include "tests/support/AndroidDeviceFraming.h"
#include "tests/support/HexBytes.h"
#include "tests/support/LoopbackPair.h"
#include "tests/support/RecordingSinks.h"
#include "tests/support/TestEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace AndroidDevice;
using Android::AndroidPlayAudioStream;
using TestMedia::RecordingPacketSink;
using TestMedia::TestEvent;
using vnsm_test::FromHex;
using vnsm_test::LoopbackPair;
using vnsm_test::ToHex;

namespace
{
// Stands for "no timestamp" in the expected values: a scrcpy configuration packet must arrive with
// this, not with 0 or with its raw flag field.
constexpr long long kNoPts = AV_NOPTS_VALUE;

// One packet as the sink should have recorded it. The payload is compared as ToHex text, so the
// hex must be upper case with single spaces, as in "AA BB CC".
struct Expected
{
    std::string hex;
    long long pts;
    bool key;
};

// Joins the parts in order, so that a header and several packets can go out in a single send.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        Append(out, p);
    return out;
}

// Filler for payloads that must never reach the sink, so the byte value does not matter.
Bytes Fill(std::size_t size)
{
    return Bytes(size, 0x5A);
}

// A stream on the PC's end of a loopback pair, with a recording sink and a counted end.
template <class Stream> struct Rig
{
    LoopbackPair link;
    RecordingPacketSink sink;
    TestEvent ended;
    // A count, not a flag, so that a second call of the end callback would show up as 2.
    std::atomic<int> ends{0};
    Stream stream; // last: its pump goes before the parts it uses

    // The sink and the callback are in place before a test can call Start. The callback captures
    // this, so a Rig has to stay where it was built.
    Rig()
    {
        stream.AddSink(&sink);
        stream.SetEndCallback(
            [this]
            {
                // Counted before the event is set, so a test that returns from Wait already sees
                // the new count.
                ++ends;
                ended.Set();
            });
    }
    // What the connection object does: flag, wake the pump through the socket, join.
    void StopStream()
    {
        stream.RequestStop();
        // Ends a receive that is blocked on the socket. Without it the join in Stop could wait for
        // a peer that sends nothing.
        link.Pc().Shutdown(SD_BOTH);
        stream.Stop();
    }
    // Compares the sink's parallel vectors entry by entry. It reads them without a lock, so call
    // it only after StopStream has joined the pump.
    void ExpectPackets(const std::vector<Expected>& want)
    {
        // Guards the indexing below. A failed ASSERT leaves only this helper, so the calling test
        // still runs its remaining checks.
        ASSERT_EQ(sink.packets.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(ToHex(sink.packets[i]), want[i].hex);
            EXPECT_EQ(sink.pts[i], want[i].pts);
            EXPECT_EQ(sink.keys[i], want[i].key);
        }
    }
};

// The shortest valid start of a video connection in either mode, H.264 at 160x96. The app form is
// given no codec.
Bytes VideoHeaderFor(Mode mode)
{
    return mode == Mode::Scrcpy ? ScrcpyVideoHeader(kCodecH264, 160, 96) : AppVideoHeader(160, 96);
}
} // namespace

// ---- stream headers ----

TEST(AndroidPlayVideoStream, ReadsBothHeaderForms)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool scrcpy;
        bool ok;
        int codec, width, height;
    };
    // The third row spells its size out by hand, which pins the byte order without the framing
    // helper: 04 38 is 1080 and 07 80 is 1920, high byte first, after 64 other bytes. That makes
    // 68 bytes for the app form, so 67 is one short, just as 75 is for scrcpy's 76.
    const Case cases[] = {
        {"scrcpy h264", ScrcpyVideoHeader(kCodecH264, 1920, 1080), true, true, AV_CODEC_ID_H264, 1920, 1080},
        {"scrcpy h265", ScrcpyVideoHeader(kCodecH265, 720, 1600), true, true, AV_CODEC_ID_HEVC, 720, 1600},
        {"app, width bytes 04 38", Cat({Bytes(64, 0), FromHex("04 38 07 80")}), false, true, AV_CODEC_ID_H264,
         1080, 1920},
        {"scrcpy, one byte short", Bytes(75, 0), true, false, 0, 0, 0},
        {"app, one byte short", Bytes(67, 0), false, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig<AndroidPlayVideoStream> rig;
        ASSERT_TRUE(rig.link.PhoneSends(c.bytes));
        // With the connection closed, a short header runs into the end of the stream instead of
        // waiting for the missing byte.
        rig.link.PhoneCloses();
        ASSERT_EQ(rig.stream.ReadHeader(rig.link.Pc(), c.scrcpy), c.ok);
        // The zeros in the failing rows are placeholders and are never compared.
        if (!c.ok)
            continue;
        const AVCodecParameters* p = rig.stream.CodecParameters();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->codec_type, AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(p->codec_id, c.codec);
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->height, c.height);
        EXPECT_EQ(p->format, AV_PIX_FMT_YUV420P);
    }
}

TEST(AndroidPlayVideoStream, SecondHeaderKeepsTheFirstParameters)
{
    Rig<AndroidPlayVideoStream> rig;
    ASSERT_TRUE(rig.link.PhoneSends(
        Cat({ScrcpyVideoHeader(kCodecH264, 1920, 1080), ScrcpyVideoHeader(kCodecH265, 640, 480)})));
    ASSERT_TRUE(rig.stream.ReadHeader(rig.link.Pc(), true));
    // The second header is read successfully although it names another codec and size, but the
    // parameters stay at H.264 and 1920.
    ASSERT_TRUE(rig.stream.ReadHeader(rig.link.Pc(), true));
    EXPECT_EQ(rig.stream.CodecParameters()->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(rig.stream.CodecParameters()->width, 1920);
}

TEST(AndroidPlayAudioStream, AppHeaderIsCheckedBeforeItIsTaken)
{
    struct Case
    {
        const char* hex;
        bool ok;
        int rate, channels;
    };
    // The rate is taken from bytes 6 to 9, high byte first: 00 00 AC 44 is 44100 and 00 06 1A 80
    // is 400000. The third row sets a bit in byte 5, just above those 32 bits, and still gives
    // 48000. Byte 10 holds the channel count.
    const Case cases[] = {
        {"73 00 00 00 00 00 00 00 AC 44 02 00", true, 44100, 2},
        {"73 00 00 00 00 00 00 00 BB 80 01 00", true, 48000, 1},
        {"73 00 00 00 00 01 00 00 BB 80 02 00", true, 48000, 2}, // only the low 32 bits count
        {"78 00 00 00 00 00 00 00 AC 44 02 00", false, 0, 0},    // not "s"
        {"73 00 00 00 00 00 00 00 00 00 02 00", false, 0, 0},    // no rate
        {"73 00 00 00 00 00 00 06 1A 80 02 00", false, 0, 0},    // 400000 Hz
        {"73 00 00 00 00 00 00 00 AC 44 00 00", false, 0, 0},    // no channels
        {"73 00 00 00 00 00 00 00 AC 44 09 00", false, 0, 0},    // 9 channels
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hex);
        AndroidPlayAudioStream stream;
        const Bytes header = FromHex(c.hex);
        // ParseAppHeader gets a bare pointer without a length, so the test has to make sure that
        // all 12 bytes are there.
        ASSERT_EQ(header.size(), 12u);
        // The header bytes are already in memory and the stream is never started, so an empty
        // socket is enough.
        ASSERT_EQ(stream.ParseAppHeader(CTcpSocket(), header.data()), c.ok);
        if (!c.ok)
            continue;
        const AVCodecParameters* p = stream.CodecParameters();
        EXPECT_EQ(p->codec_type, AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(p->codec_id, AV_CODEC_ID_PCM_S16LE);
        EXPECT_EQ(p->sample_rate, c.rate);
        EXPECT_EQ(p->ch_layout.nb_channels, c.channels);
        EXPECT_EQ(p->format, AV_SAMPLE_FMT_S16);
    }
    // The framing the simulated phone uses gives the same bytes.
    EXPECT_EQ(ToHex(AppAudioHeader(44100, 2)), "73 00 00 00 00 00 00 00 AC 44 02 00");
}

TEST(AndroidPlayAudioStream, ScrcpyHeaderFixesTheFormat)
{
    AndroidPlayAudioStream stream;
    // Only the codec is passed in. The rate, the layout and the sample format checked below do not
    // come from the caller.
    ASSERT_TRUE(stream.SetScrcpyHeader(CTcpSocket(), AV_CODEC_ID_OPUS));
    const AVCodecParameters* p = stream.CodecParameters();
    EXPECT_EQ(p->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(p->codec_id, AV_CODEC_ID_OPUS);
    EXPECT_EQ(p->sample_rate, 48000);
    // The macro is an initializer, so it needs a variable whose address can be passed. Comparing
    // whole layouts (0 means equal) checks more than the channel count would.
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    EXPECT_EQ(av_channel_layout_compare(&p->ch_layout, &stereo), 0);
    EXPECT_EQ(p->format, AV_SAMPLE_FMT_S16);
}

// ---- packets ----

TEST(AndroidPlayVideoStream, PacketHeadersGiveTimestampsFlagsAndMergedConfiguration)
{
    const std::uint64_t key = kKeyFrameFlag;
    struct Case
    {
        const char* name;
        Mode mode;
        Bytes sent;
        std::vector<Expected> want;
    };
    // In the scrcpy rows the flags are taken off the timestamp: key | 4660 arrives as 4660 with
    // the key flag set. In the app rows the same field arrives whole and the key flag stays false.
    // The merge value works in both modes: its payload is held back and put in front of the next
    // packet, which supplies the timestamp. In the chain, AA, nothing, BB and CC become one packet
    // with timestamp 5.
    const Case cases[] = {
        {"scrcpy key frame", Mode::Scrcpy, Packet(key | 4660, FromHex("01 02")), {{"01 02", 4660, true}}},
        {"scrcpy configuration",
         Mode::Scrcpy,
         Packet(kConfigFlag, FromHex("67 42")),
         {{"67 42", kNoPts, false}}},
        {"scrcpy plain",
         Mode::Scrcpy,
         Cat({Packet(7, FromHex("0A")), Packet(key | 8, FromHex("0B"))}),
         {{"0A", 7, false}, {"0B", 8, true}}},
        {"scrcpy merge",
         Mode::Scrcpy,
         Cat({Packet(kMergeWithNext, FromHex("AA BB CC")), Packet(key | 77, FromHex("11 22"))}),
         {{"AA BB CC 11 22", 77, true}}},
        // The merge header itself has the key-frame bit.
        {"scrcpy merge before a non-key header",
         Mode::Scrcpy,
         Cat({Packet(kMergeWithNext, FromHex("AA")), Packet(78, FromHex("11"))}),
         {{"AA 11", 78, true}}},
        {"scrcpy chain of merges",
         Mode::Scrcpy,
         Cat({Packet(kMergeWithNext, FromHex("AA")), Packet(kMergeWithNext, {}),
              Packet(kMergeWithNext, FromHex("BB")), Packet(key | 5, FromHex("CC"))}),
         {{"AA BB CC", 5, true}}},
        {"app whole field",
         Mode::App,
         Packet(key | 4660, FromHex("01")),
         {{"01", static_cast<long long>(key | 4660), false}}},
        {"app high bit is no flag",
         Mode::App,
         Packet(kConfigFlag | 1, FromHex("02")),
         {{"02", static_cast<long long>(kConfigFlag | 1), false}}},
        {"app merge",
         Mode::App,
         Cat({Packet(kMergeWithNext, FromHex("AA BB")), Packet(9, FromHex("CC"))}),
         {{"AA BB CC", 9, false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig<AndroidPlayVideoStream> rig;
        ASSERT_TRUE(rig.link.PhoneSends(Cat({VideoHeaderFor(c.mode), c.sent})));
        // Everything sent stays readable after the close. The pump delivers it, then meets the end
        // of the stream and ends by itself, which is what the wait below relies on.
        rig.link.PhoneCloses();
        // The header has to be read before Start, because the pump takes the bytes that follow as
        // packets.
        ASSERT_TRUE(rig.stream.ReadHeader(rig.link.Pc(), c.mode == Mode::Scrcpy));
        ASSERT_TRUE(rig.stream.Start());
        ASSERT_TRUE(rig.ended.Wait());
        rig.StopStream();
        rig.ExpectPackets(c.want);
        // The stream had already ended when StopStream ran, and the stop must not report the end
        // again.
        EXPECT_EQ(rig.ends.load(), 1);
        EXPECT_EQ(rig.sink.opens, 1);
        EXPECT_EQ(rig.sink.closes, 1);
    }
}

// A broken or hostile peer ends the stream once, with its sinks closed and nothing half read
// handed on. Where the peer keeps the connection open, the stream must end by itself.
TEST(AndroidPlayVideoStream, BrokenOrOversizedPacketsEndTheStream)
{
    const std::uint32_t cap = Android::MAX_VIDEO_PACKET_SIZE;
    struct Case
    {
        const char* name;
        Bytes sent;
        bool peerCloses;
    };
    // A good packet goes ahead of each broken one. Its arrival shows that the pump was working and
    // that the end came from the bytes behind it.
    const Bytes first = Packet(1, FromHex("01"));
    // The oversized rows send no payload for the refused length, so it has to be refused from the
    // header alone. As a signed 32-bit number 0xFFFFFFF0 would be -16, which a plain "greater than
    // the cap" test would let through. In the merge row each half is within the cap by itself;
    // with an even cap the two add up to cap + 1.
    const Case cases[] = {
        {"header cut short", Cat({first, Bytes(7, 0)}), true},
        {"payload cut short", Cat({first, PacketHeader(2, 100), Fill(40)}), true},
        {"payload over the cap", Cat({first, PacketHeader(2, cap + 1)}), false},
        {"payload of 2 GiB", Cat({first, PacketHeader(2, 0x7FFFFFF0)}), false},
        {"payload of 4 GiB", Cat({first, PacketHeader(2, 0xFFFFFFF0)}), false},
        {"merged packet over the cap",
         Cat({first, Packet(kMergeWithNext, Fill(cap / 2 + 1)), PacketHeader(kKeyFrameFlag | 2, cap / 2)}),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig<AndroidPlayVideoStream> rig;
        ASSERT_TRUE(rig.link.PhoneSends(VideoHeaderFor(Mode::Scrcpy)));
        ASSERT_TRUE(rig.stream.ReadHeader(rig.link.Pc(), true));
        // The pump runs before the packets are sent, so that the large merge payload can drain
        // while it is being written.
        ASSERT_TRUE(rig.stream.Start());
        ASSERT_TRUE(rig.link.PhoneSends(c.sent));
        // Only the cut-short rows close the connection. In the others it stays open, so the end
        // can come only from the length check.
        if (c.peerCloses)
            rig.link.PhoneCloses();
        ASSERT_TRUE(rig.ended.Wait());
        rig.StopStream();
        rig.ExpectPackets({{"01", 1, false}});
        EXPECT_EQ(rig.ends.load(), 1);
        EXPECT_EQ(rig.sink.closes, 1);
    }
}

TEST(AndroidPlayVideoStream, OwnersStopWakesAPumpWaitingForASilentPeer)
{
    Rig<AndroidPlayVideoStream> rig;
    ASSERT_TRUE(rig.link.PhoneSends(VideoHeaderFor(Mode::App)));
    ASSERT_TRUE(rig.stream.ReadHeader(rig.link.Pc(), false));
    ASSERT_TRUE(rig.stream.Start());
    // Only the header was sent, so the pump has no packet to read and the shutdown inside
    // StopStream has to wake it. An end asked for by the owner is reported once too, and the sink
    // is closed.
    rig.StopStream();
    EXPECT_EQ(rig.ends.load(), 1);
    EXPECT_EQ(rig.sink.closes, 1);
}

// The server's flags sit in the top two bits of the field: its timestamp is the 62 bits below.
// The app sends the whole field as the timestamp.
TEST(AndroidPlayAudioStream, EmptyPacketsAreSkippedAndTimestampsLoseOnlyTheServersFlags)
{
    for (const bool scrcpy : {true, false})
    {
        SCOPED_TRACE(scrcpy ? "scrcpy" : "app");
        Rig<AndroidPlayAudioStream> rig;
        const Bytes appHeader = AppAudioHeader(48000, 2);
        // Neither call reads from the socket here: one gets a codec, the other gets bytes already
        // in memory. The phone therefore sends nothing but packets in both modes.
        ASSERT_TRUE(scrcpy ? rig.stream.SetScrcpyHeader(rig.link.Pc(), AV_CODEC_ID_PCM_S16LE)
                           : rig.stream.ParseAppHeader(rig.link.Pc(), appHeader.data()));
        // Two empty packets surround the first real one. Both real ones carry a flag bit, which
        // scrcpy mode strips to leave 7 and 9. Unlike for video, the configuration bit does not
        // remove the timestamp, and the key-frame bit does not set the key flag.
        ASSERT_TRUE(rig.link.PhoneSends(Cat({Packet(5, {}), Packet(kConfigFlag | 7, FromHex("01 02")),
                                             Packet(0, {}), Packet(kKeyFrameFlag | 9, FromHex("03"))})));
        rig.link.PhoneCloses();
        ASSERT_TRUE(rig.stream.Start());
        ASSERT_TRUE(rig.ended.Wait());
        rig.StopStream();
        if (scrcpy)
            rig.ExpectPackets({{"01 02", 7, false}, {"03", 9, false}});
        else
            rig.ExpectPackets({{"01 02", static_cast<long long>(kConfigFlag | 7), false},
                               {"03", static_cast<long long>(kKeyFrameFlag | 9), false}});
        EXPECT_EQ(rig.ends.load(), 1);
    }
}

// A packet of no bytes is no picture; handed to a decoder it would end its stream for good.
TEST(AndroidPlayVideoStream, EmptyPacketsAreSkipped)
{
    Rig<AndroidPlayVideoStream> rig;
    // Timestamps 2 and 3 belong to empty packets, one plain and one marked as a key frame. Both
    // are dropped and the picture behind them still arrives.
    ASSERT_TRUE(
        rig.link.PhoneSends(Cat({VideoHeaderFor(Mode::Scrcpy), Packet(kKeyFrameFlag | 1, FromHex("01")),
                                 Packet(2, {}), Packet(kKeyFrameFlag | 3, {}), Packet(4, FromHex("02"))})));
    rig.link.PhoneCloses();
    ASSERT_TRUE(rig.stream.ReadHeader(rig.link.Pc(), true));
    ASSERT_TRUE(rig.stream.Start());
    ASSERT_TRUE(rig.ended.Wait());
    rig.StopStream();
    rig.ExpectPackets({{"01", 1, true}, {"02", 4, false}});
}

TEST(AndroidPlayAudioStream, BrokenOrOversizedPacketsEndTheStream)
{
    struct Case
    {
        const char* name;
        Bytes sent;
        bool peerCloses;
    };
    const Bytes first = Packet(1, FromHex("01"));
    // Eleven bytes are one short of a packet header, which is an 8-byte field and a 4-byte length,
    // and 63 are one short of the announced payload. The length 0xFFFFFFFF would be -1 as a signed
    // number and would wrap to 0 if 1 were added.
    const Case cases[] = {
        {"header cut short", Cat({first, Bytes(11, 0)}), true},
        {"payload cut short", Cat({first, PacketHeader(2, 64), Fill(63)}), true},
        {"payload over the cap", Cat({first, PacketHeader(2, Android::MAX_AUDIO_PACKET_SIZE + 1)}), false},
        {"payload of 4 GiB", Cat({first, PacketHeader(2, 0xFFFFFFFF)}), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig<AndroidPlayAudioStream> rig;
        ASSERT_TRUE(rig.stream.SetScrcpyHeader(rig.link.Pc(), AV_CODEC_ID_PCM_S16LE));
        ASSERT_TRUE(rig.stream.Start());
        ASSERT_TRUE(rig.link.PhoneSends(c.sent));
        if (c.peerCloses)
            rig.link.PhoneCloses();
        ASSERT_TRUE(rig.ended.Wait());
        rig.StopStream();
        rig.ExpectPackets({{"01", 1, false}});
        EXPECT_EQ(rig.ends.load(), 1);
        EXPECT_EQ(rig.sink.closes, 1);
    }
}

TEST(AndroidPlayAudioStream, SilentAppEndsTheStreamAfterTheReceiveTimeOut)
{
    Rig<AndroidPlayAudioStream> rig;
    const Bytes header = AppAudioHeader(48000, 2);
    ASSERT_TRUE(rig.stream.ParseAppHeader(rig.link.Pc(), header.data()));
    // Set before Start, so that it already holds for the pump's first receive.
    rig.stream.SetRecvTimeout(200);
    ASSERT_TRUE(rig.link.PhoneSends(Packet(3, FromHex("01 02 03 04"))));
    // Taken before the pump starts, so the measured span covers the whole silence.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.stream.Start());
    ASSERT_TRUE(rig.ended.Wait()); // the phone stays connected but sends nothing more
    // The bound is a little under the 200 ms timeout to allow for timer slack, yet high enough to
    // tell a timeout from a stream that ended as soon as the data ran out.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    rig.StopStream();
    rig.ExpectPackets({{"01 02 03 04", 3, false}});
}
