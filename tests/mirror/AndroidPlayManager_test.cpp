// The Android connection object against phone ends that write the exact bytes: header reads,
// start, the error keys, and one stop whatever ends the connection.
#include "mirror/android/AndroidPlayManager.h"

#include "mirror/android/ControlMsgCodec.h"
#include "mirror/media/FFmpeg.h"
#include "tests/support/AndroidDeviceFraming.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/HexBytes.h"
#include "tests/support/LoopbackPair.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

using namespace AndroidDevice;
using Android::AndroidPlayManager;
using TestMedia::RecordingPacketSink;
using vnsm_test::FromHex;
using vnsm_test::LoopbackPair;
using vnsm_test::RecordingServerNotify;

namespace
{
using Events = std::vector<std::string>;

// Three phone sockets, the window's sinks and notification, and the connection between them.
struct Connection
{
    // The PC ends move to the manager in HandOver; the phone ends stay here, so a test can still
    // send, hang up or look for the manager's close after the connection has stopped.
    LoopbackPair video, audio, control;
    vnsm_test::KeyStateTable keys;
    vnsm_test::MemoryClipboard clipboard;
    RecordingServerNotify notify;
    RecordingPacketSink videoSink, audioSink;
    AndroidPlayManager manager{false, keys, clipboard}; // last: it stops before the rest goes

    // The sinks and the notification are attached before a test can call Start, so no open, packet
    // or event is missed by the recorders.
    Connection()
    {
        manager.VideoStream().AddSink(&videoSink);
        manager.AudioStream().AddSink(&audioSink);
        manager.SetServerNotify(&notify);
    }
    // A socket left out is passed as a default, invalid CTcpSocket, which is how a transport says
    // it has none. The PC end of that link then stays in its pair, so a test must not wait for the
    // manager to close it.
    void HandOver(bool withVideo = true, bool withAudio = true, bool withControl = true)
    {
        manager.SetSockets(withVideo ? video.TakePc() : CTcpSocket(),
                           withAudio ? audio.TakePc() : CTcpSocket(),
                           withControl ? control.TakePc() : CTcpSocket());
    }
    // The window's stop thread.
    void StopAndWait()
    {
        // Stop alone does not promise that the threads have finished; events and sink counters are
        // compared only after WaitStop has returned.
        manager.Stop();
        manager.WaitStop();
    }
};

// True once the PC has closed its end (the phone reads the end of the stream).
bool PcHungUp(LoopbackPair& link)
{
    std::uint8_t byte;
    // A byte still unread on the link would make this return 1 and the answer false, so a test
    // that expects a message from the PC has to read it before asking.
    return link.Phone().RecvAll(&byte, 1, 5000) == -1;
}

// Joins a stream header and its first packet so that the phone sends them in one piece, and the
// connection must find the border between them itself.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        Append(out, p);
    return out;
}
} // namespace

// Each case spoils one step between Start and the first stream. The phone function does the
// hand-over itself, because some cases must send or hang up before the manager sees the sockets.
TEST(AndroidPlayManager, FailedStartReportsItsKeyOnceAndStops)
{
    struct Case
    {
        const char* name;
        bool scrcpy;
        std::function<void(Connection&)> phone;
        // Without the "error:" prefix, which the recorder puts before the key and the check below
        // adds again.
        std::string error;
    };
    // The video header is read before the audio header, so a case about audio sends a good video
    // header first. A short video header gives msg:video in both modes, but a bad audio header
    // gives msg:audio with scrcpy and msg:app with the app.
    const Case cases[] = {
        {"scrcpy, no sockets", true, [](Connection& c) { c.HandOver(false, false, false); }, "msg:app"},
        {"scrcpy, no control socket", true, [](Connection& c) { c.HandOver(true, true, false); }, "msg:app"},
        {"app, no audio socket", false, [](Connection& c) { c.HandOver(true, false, false); }, "msg:app"},
        {"scrcpy, video header cut short", true,
         [](Connection& c)
         {
             c.video.PhoneSends(Bytes(40, 0));
             c.video.PhoneCloses();
             c.HandOver();
         },
         "msg:video"},
        {"app, video header cut short", false,
         [](Connection& c)
         {
             // 67 bytes are still too few for the app's video header, where the scrcpy case above
             // stops after 40. The app cases pass no control socket, since that mode runs without
             // one.
             c.video.PhoneSends(Bytes(67, 0));
             c.video.PhoneCloses();
             c.HandOver(true, true, false);
         },
         "msg:video"},
        {"scrcpy, audio header cut short", true,
         [](Connection& c)
         {
             c.video.PhoneSends(ScrcpyVideoHeader(kCodecH264, 160, 96));
             // Two bytes of a four-byte codec field, then the end of the stream: the read must
             // fail rather than use a half-filled value.
             c.audio.PhoneSends(FromHex("00 72"));
             c.audio.PhoneCloses();
             c.HandOver();
         },
         "msg:audio"},
        {"app, audio header refused", false,
         [](Connection& c)
         {
             c.video.PhoneSends(AppVideoHeader(160, 96));
             c.audio.PhoneSends(AppAudioHeader(44100, 2, 'x'));
             c.HandOver(true, true, false);
         },
         "msg:app"},
        {"scrcpy, audio header never comes", true,
         [](Connection& c)
         {
             // The phone stays connected and silent here, so no end of stream helps: the header
             // read has to give up by itself, within the time WaitFor allows.
             c.video.PhoneSends(ScrcpyVideoHeader(kCodecH264, 160, 96));
             c.HandOver();
         },
         "msg:audio"},
        {"app, audio header never comes", false,
         [](Connection& c)
         {
             c.video.PhoneSends(AppVideoHeader(160, 96));
             c.HandOver(true, true, false);
         },
         "msg:app"},
        {"scrcpy, sound capture failed on the phone", true,
         [](Connection& c)
         {
             c.video.PhoneSends(ScrcpyVideoHeader(kCodecH264, 160, 96));
             // This header is complete, unlike the one cut short above. The value 1 in place of a
             // codec is the phone's report that it could not capture sound, and it ends the start,
             // whereas kCodecDisabled lets the connection run without sound.
             c.audio.PhoneSends(FromHex("00 00 00 01"));
             c.HandOver();
         },
         "msg:audio"},
        {"app, audio header cut short", false,
         [](Connection& c)
         {
             c.video.PhoneSends(AppVideoHeader(160, 96));
             c.audio.PhoneSends(Bytes(5, 's'));
             c.audio.PhoneCloses();
             c.HandOver(true, true, false);
         },
         "msg:app"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Connection conn;
        // Start comes before the sockets exist: the connection waits until SetSockets delivers
        // them, valid or not.
        conn.manager.Start(c.scrcpy);
        c.phone(conn);
        ASSERT_TRUE(conn.notify.WaitFor("stopped"));
        conn.StopAndWait(); // the window's stop after the failure starts nothing more
        // The whole list is compared, so a second "stopped", a "started" or another error key
        // would fail the case. The error must also come before the stop.
        EXPECT_EQ(conn.notify.Events(), (Events{"error:" + c.error, "stopped"}));
        // No sink is opened even where the video header was good: both headers must have been
        // accepted before a stream begins.
        EXPECT_EQ(conn.videoSink.opens, 0);
        EXPECT_EQ(conn.audioSink.opens, 0);
        // Every socket handed over was closed.
        for (LoopbackPair* link : {&conn.video, &conn.audio, &conn.control})
        {
            // Skips a link whose PC end was not handed over, as nobody would close it, and a link
            // whose phone end the case itself closed, as it can no longer be read.
            if (link->PcTaken() && link->Phone().IsValid())
            {
                EXPECT_TRUE(PcHungUp(*link));
            }
        }
    }
}

TEST(AndroidPlayManager, ScrcpyConnectionRunsThreeStreamsUntilThePhoneHangsUp)
{
    Connection conn;
    conn.manager.Start(true);
    // The bytes are sent before the hand-over and wait in the socket buffer, so the header read
    // and the first packet read find their data at once.
    ASSERT_TRUE(conn.video.PhoneSends(
        Concat({ScrcpyVideoHeader(kCodecH264, 160, 96), Packet(kKeyFrameFlag | 10, FromHex("65 01"))})));
    ASSERT_TRUE(
        conn.audio.PhoneSends(Concat({ScrcpyAudioHeader(kCodecRaw), Packet(20, FromHex("00 01 00 01"))})));
    conn.HandOver();
    // "volume:100" is the last event of a successful start, after "started", so once it is there
    // the test may use the running streams.
    ASSERT_TRUE(conn.notify.WaitFor("volume:100"));

    // The control stream is running: a queued message reaches the phone.
    auto* key = new Android::InjectKeyCode;
    key->keycode = 4;
    Bytes wire(Android::CONTROL_MSG_MAX_SIZE);
    // The expected bytes are made before the push, because the test gives up the pointer there: it
    // neither reads nor deletes key afterwards.
    wire.resize(Android::SerializeControlMsg(*key, wire.data()));
    ASSERT_TRUE(conn.manager.ControlStream().PushMsg(key));
    Bytes got(wire.size());
    ASSERT_EQ(conn.control.Phone().RecvAll(got.data(), static_cast<int>(got.size()), 5000),
              static_cast<int>(got.size()));
    EXPECT_EQ(got, wire);

    // Only the video link is closed by the phone. Audio and control stay open on the phone's side,
    // so the hang-ups checked at the end can only come from the manager.
    conn.video.PhoneCloses();
    ASSERT_TRUE(conn.notify.WaitFor("stopped"));
    conn.StopAndWait();
    EXPECT_EQ(conn.notify.Events(), (Events{"started", "volume:100", "error:msg:video", "stopped"}));
    // The video packet came before the phone hung up; the audio may have been cut by the stop.
    EXPECT_EQ(conn.videoSink.packets.size(), 1u);
    // The audio packet was sent before the hand-over too, but its stream runs beside the video
    // stream and may be stopped before it delivers, hence 0 or 1.
    EXPECT_LE(conn.audioSink.packets.size(), 1u);
    EXPECT_EQ(conn.audioSink.opens, 1);
    // One close for the one open, although the video stream ended by itself and was then stopped
    // as well.
    EXPECT_EQ(conn.videoSink.closes, 1);
    EXPECT_EQ(conn.audioSink.closes, 1);
    EXPECT_TRUE(PcHungUp(conn.audio));
    EXPECT_TRUE(PcHungUp(conn.control));
}

// The disabled codec is a valid answer, not a failure: the start goes on to "started" and
// "volume:100" with no error, and the audio sink is not even opened.
TEST(AndroidPlayManager, ScrcpyWithoutSoundRunsWithoutTheAudioStream)
{
    Connection conn;
    conn.manager.Start(true);
    ASSERT_TRUE(conn.video.PhoneSends(ScrcpyVideoHeader(kCodecH264, 160, 96)));
    ASSERT_TRUE(conn.audio.PhoneSends(ScrcpyAudioHeader(kCodecDisabled)));
    conn.HandOver();
    ASSERT_TRUE(conn.notify.WaitFor("volume:100"));
    conn.StopAndWait();
    EXPECT_EQ(conn.notify.Events(), (Events{"started", "volume:100", "stopped"}));
    EXPECT_EQ(conn.videoSink.opens, 1);
    EXPECT_EQ(conn.audioSink.opens, 0);
}

// Over Wi-Fi the audio socket is the heartbeat: a phone that stays connected but sends no sound
// for the configured time ends the connection. There is no control socket.
TEST(AndroidPlayManager, SilentAppAudioEndsTheConnection)
{
    Connection conn;
    // Set before Start, so the limit is in place when the audio stream begins to receive.
    conn.manager.SetOverTime(200);
    conn.manager.Start(false);
    ASSERT_TRUE(conn.video.PhoneSends(AppVideoHeader(160, 96)));
    ASSERT_TRUE(conn.audio.PhoneSends(AppAudioHeader(48000, 2)));
    conn.HandOver(true, true, false);
    ASSERT_TRUE(conn.notify.WaitFor("stopped"));
    conn.StopAndWait();
    // The video link is just as silent after its header, yet the one error names audio: the time
    // limit that ends this connection is that of the audio stream.
    EXPECT_EQ(conn.notify.Events(), (Events{"started", "volume:100", "error:msg:audio", "stopped"}));
    EXPECT_TRUE(PcHungUp(conn.video));
}

// The two streams fail at nearly the same moment on their own threads, so both may ask for the
// stop. The test accepts one or two errors in either order, but a single stop.
TEST(AndroidPlayManager, BothStreamsEndingStopTheConnectionOnce)
{
    Connection conn;
    conn.manager.Start(true);
    ASSERT_TRUE(conn.video.PhoneSends(ScrcpyVideoHeader(kCodecH264, 160, 96)));
    ASSERT_TRUE(conn.audio.PhoneSends(ScrcpyAudioHeader(kCodecRaw)));
    conn.HandOver();
    ASSERT_TRUE(conn.notify.WaitFor("volume:100"));
    conn.video.PhoneCloses();
    conn.audio.PhoneCloses();
    ASSERT_TRUE(conn.notify.WaitFor("stopped"));
    conn.StopAndWait();
    // The second end is reported only when it came before the stop silenced it.
    const Events events = conn.notify.Events();
    // The shortest list is "started", "volume:100", one error and "stopped".
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.back(), "stopped");
    EXPECT_EQ(conn.notify.Count("stopped"), 1);
    const int errors = conn.notify.Count("error:msg:video") + conn.notify.Count("error:msg:audio");
    // Three events are not errors, so 4 events mean 1 error and 5 mean 2. Any unexpected event
    // would break this sum.
    EXPECT_EQ(errors, static_cast<int>(events.size()) - 3);
    EXPECT_LE(conn.notify.Count("error:msg:video"), 1);
    EXPECT_LE(conn.notify.Count("error:msg:audio"), 1);
}

// The streams wait in receives on a phone that sends nothing; the stop must wake them.
TEST(AndroidPlayManager, StopOnSilentPhoneStopsOnceAndReportsNoError)
{
    Connection conn;
    conn.manager.Start(true);
    ASSERT_TRUE(conn.video.PhoneSends(ScrcpyVideoHeader(kCodecH264, 160, 96)));
    ASSERT_TRUE(conn.audio.PhoneSends(ScrcpyAudioHeader(kCodecRaw)));
    conn.HandOver();
    ASSERT_TRUE(conn.notify.WaitFor("volume:100"));
    // The second Stop may come while the first is still at work; it must neither add another
    // "stopped" nor block.
    conn.manager.Stop();
    conn.manager.Stop();
    conn.manager.WaitStop();
    EXPECT_EQ(conn.notify.Events(), (Events{"started", "volume:100", "stopped"}));
    for (LoopbackPair* link : {&conn.video, &conn.audio, &conn.control})
        EXPECT_TRUE(PcHungUp(*link));
}

namespace
{
// The Wi-Fi server's side: what the connection asked of it. Closing the client makes the
// server hand over invalid sockets, as the Android page does when a handshake ends.
struct WifiRequests : Android::IWifiClientRequests
{
    // Set by the test before the object is given to the manager, because CloseClient calls back
    // through it without a check.
    AndroidPlayManager* manager = nullptr;
    std::vector<std::string> calls;
    void AcceptClient(CTcpSocket client) override
    {
        calls.push_back("accept:" + std::to_string(client.GetHandle()));
    }
    void CloseClient(CTcpSocket client) override
    {
        calls.push_back("close:" + std::to_string(client.GetHandle()));
        // Runs inside the manager's own Stop, so SetSockets must be callable from there. The
        // invalid sockets end the connect thread's wait, which then reports msg:app.
        manager->SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
    }
};
} // namespace

TEST(AndroidPlayManager, StopDuringTheWifiHandshakeClosesTheClientAndStopsOnce)
{
    Connection conn;
    // Declared after conn and so destroyed before it. The manager must be told to forget this
    // object before the test ends, or it would be left with a dangling pointer.
    WifiRequests wifi;
    wifi.manager = &conn.manager;
    // The number only serves to recognise the client in the recorded calls; WifiRequests does
    // nothing with the handle but print it.
    const CTcpSocket client(77);
    conn.manager.Start(false);
    conn.manager.SetWifiServer(&wifi, client);
    conn.manager.AcceptConnect();
    conn.StopAndWait();
    conn.manager.Stop();
    // The client is closed twice across the two stops, so a server must accept a repeated close.
    // The events show that the connection itself still stops once.
    EXPECT_EQ(wifi.calls, (std::vector<std::string>{"accept:77", "close:77", "close:77"}));
    EXPECT_EQ(conn.notify.Events(), (Events{"error:msg:app", "stopped"}));

    // Once the server has let go, the connection asks nothing more of it.
    conn.manager.SetWifiServer(nullptr, CTcpSocket());
    conn.manager.AcceptConnect();
    conn.manager.Stop();
    // Still the three calls from before: neither AcceptConnect nor Stop reached the server after
    // it was detached.
    EXPECT_EQ(wifi.calls.size(), 3u);
}

// A stop that comes while the connect thread still waits for a silent phone's header waits for
// it, and the stop still runs once.
TEST(AndroidPlayManager, StopDuringTheHeaderReadStopsOnce)
{
    Connection conn;
    conn.manager.Start(true);
    conn.HandOver();
    const auto start = std::chrono::steady_clock::now();
    conn.StopAndWait();
    // The phone sends nothing and keeps the link open, so the header read ends only by its own
    // time limit. The bound shows that the stop waits for that one read and not much longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    // The audio header is missing as well, but video is read first and its failure ends the start,
    // so one key is reported.
    EXPECT_EQ(conn.notify.Events(), (Events{"error:msg:video", "stopped"}));
    EXPECT_EQ(conn.videoSink.opens, 0);
    for (LoopbackPair* link : {&conn.video, &conn.audio, &conn.control})
        EXPECT_TRUE(PcHungUp(*link));
}

// Nobody calls Stop here: the manager's destructor at the end of the inner block has to end the
// threads and close the sockets. The links and the recorder are declared outside it so that they
// outlive the manager.
TEST(AndroidPlayManager, DestroyingARunningConnectionEndsItsThreads)
{
    LoopbackPair video, audio, control;
    vnsm_test::KeyStateTable keys;
    vnsm_test::MemoryClipboard clipboard;
    RecordingServerNotify notify;
    {
        AndroidPlayManager manager(false, keys, clipboard);
        manager.SetServerNotify(&notify);
        manager.Start(true);
        ASSERT_TRUE(video.PhoneSends(ScrcpyVideoHeader(kCodecH264, 160, 96)));
        ASSERT_TRUE(audio.PhoneSends(ScrcpyAudioHeader(kCodecRaw)));
        manager.SetSockets(video.TakePc(), audio.TakePc(), control.TakePc());
        ASSERT_TRUE(notify.WaitFor("volume:100"));
    }
    for (LoopbackPair* link : {&video, &audio, &control})
        EXPECT_TRUE(PcHungUp(*link));
    // No "stopped" is reported when the object is destroyed while running, unlike after Stop.
    EXPECT_EQ(notify.Events(), (Events{"started", "volume:100"}));
}

// Whatever breaks a running stream, the connection reports that stream's key, stops once and
// closes every socket. Where the phone keeps the connection open, the read must fail by itself.
TEST(AndroidPlayManager, BrokenStreamEndsTheConnectionWithItsKey)
{
    struct Case
    {
        const char* name;
        bool onVideo;
        Bytes sent;
        bool peerCloses;
    };
    // The bytes follow good stream headers, so they are read as packets. In the cut cases fewer
    // bytes arrive than promised, such as 49 of 50, and the phone hangs up. In the two huge cases
    // it stays connected, so a reader that waited for the payload would hang and WaitFor would
    // fail; the length itself must be refused.
    const Case cases[] = {
        {"video header cut short", true, Bytes(5, 0), true},
        {"video payload cut short", true, Concat({PacketHeader(1, 50), Bytes(20, 0)}), true},
        {"video payload of 2 GiB", true, PacketHeader(1, 0x7FFFFFFF), false},
        {"audio header cut short", false, Bytes(11, 0), true},
        {"audio payload cut short", false, Concat({PacketHeader(1, 50), Bytes(49, 0)}), true},
        {"audio payload of 4 GiB", false, PacketHeader(1, 0xFFFFFFFF), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Connection conn;
        conn.manager.Start(true);
        ASSERT_TRUE(conn.video.PhoneSends(ScrcpyVideoHeader(kCodecH264, 160, 96)));
        ASSERT_TRUE(conn.audio.PhoneSends(ScrcpyAudioHeader(kCodecRaw)));
        conn.HandOver();
        ASSERT_TRUE(conn.notify.WaitFor("volume:100"));
        LoopbackPair& broken = c.onVideo ? conn.video : conn.audio;
        ASSERT_TRUE(broken.PhoneSends(c.sent));
        if (c.peerCloses)
            broken.PhoneCloses();
        ASSERT_TRUE(conn.notify.WaitFor("stopped"));
        conn.StopAndWait();
        const std::string key = c.onVideo ? "error:msg:video" : "error:msg:audio";
        // The healthy stream is ended by the stop and adds no error of its own, so the list holds
        // only the broken stream's key.
        EXPECT_EQ(conn.notify.Events(), (Events{"started", "volume:100", key, "stopped"}));
        for (LoopbackPair* link : {&conn.video, &conn.audio, &conn.control})
        {
            if (link->Phone().IsValid())
            {
                EXPECT_TRUE(PcHungUp(*link));
            }
        }
    }
}

// A transport that never answers (a launcher that died, a phone gone from the network): the
// window's stop, and the destructor, must not wait for it.
TEST(AndroidPlayManager, StopEndsTheWaitForATransportThatNeverAnswers)
{
    for (const bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        // On the heap, so that the window thread can destroy it in the second round.
        auto conn = std::make_unique<Connection>();
        conn->manager.Start(true);
        std::promise<void> done;
        auto finished = done.get_future();
        std::thread window(
            [&]
            {
                if (destroy)
                    conn.reset();
                else
                    conn->StopAndWait();
                done.set_value();
            });
        // Waiting on the future with a limit, rather than joining at once, turns a stop that hangs
        // into a failed check with a message.
        const bool ended = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the stop waits for sockets that never come";
        if (!ended && conn)
            conn->manager.SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket()); // let the test end
        window.join();
        // With no sockets delivered, the stop is not a failed start, so there is no error before
        // "stopped". In the destroy round the recorder is gone together with the connection and
        // cannot be asked.
        if (!destroy)
            EXPECT_EQ(conn->notify.Events(), (Events{"stopped"}));
    }
}

// The control socket counts only if the connection is scrcpy's and control is on. The other USB
// tests leave SetControl alone and do use the socket, so control is on by default; there a missing
// socket is msg:app, here with control off it is accepted.
TEST(AndroidPlayManager, ControlSocketIsUsedOnlyOverUsbWithControlOn)
{
    struct Case
    {
        const char* name;
        bool scrcpy;
        bool control;       // the server was started with control
        bool controlSocket; // the transport hands one over
        bool controlUsed;
    };
    const Case cases[] = {
        {"usb", true, true, true, true},
        {"usb without control: two connections", true, false, false, false},
        {"wifi ignores a control socket", false, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackPair video, audio, control;
        vnsm_test::KeyStateTable keys;
        vnsm_test::MemoryClipboard clipboard;
        RecordingServerNotify notify;
        AndroidPlayManager manager(true, keys,
                                   clipboard); // keyboard on: a used control socket gets a message
        manager.SetServerNotify(&notify);
        manager.SetControl(c.control);
        manager.Start(c.scrcpy);
        ASSERT_TRUE(
            video.PhoneSends(c.scrcpy ? ScrcpyVideoHeader(kCodecH264, 160, 96) : AppVideoHeader(160, 96)));
        ASSERT_TRUE(audio.PhoneSends(c.scrcpy ? ScrcpyAudioHeader(kCodecRaw) : AppAudioHeader(48000, 2)));
        manager.SetSockets(video.TakePc(), audio.TakePc(), c.controlSocket ? control.TakePc() : CTcpSocket());
        ASSERT_TRUE(notify.WaitFor("volume:100"));
        if (c.controlUsed)
        {
            std::uint8_t type = 0;
            ASSERT_EQ(control.Phone().RecvAll(&type, 1, 5000), 1);
            // The type is the first byte of a control message, so one byte is enough to see that
            // the keyboard was announced.
            EXPECT_EQ(type, Android::INJECT_UHID_CREATE);
        }
        manager.Stop();
        manager.WaitStop();
        EXPECT_EQ(notify.Events(), (Events{"started", "volume:100", "stopped"}));
        // A control socket that is not used must still be closed by the manager and must carry
        // nothing: a received byte would make the result 1.
        if (c.controlSocket && !c.controlUsed)
        {
            std::uint8_t byte = 0;
            EXPECT_LE(control.Phone().RecvAll(&byte, 1, 5000), 0) << "closed without a message";
        }
    }
}
