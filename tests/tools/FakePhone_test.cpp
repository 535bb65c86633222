// The simulated phone server takes its start arguments as the real server does, and speaks the
// stream headers the connection reads: checked here, since every Android end-to-end test leans
// on it.
#include "mirror/android/ControlMsgCodec.h"
#include "mirror/android/InjectBase.h"
#include "tests/support/AndroidDeviceFraming.h"
#include "tests/support/OwnPorts.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"
#include "tests/support/ToneGenerator.h"
#include "tests/support/VideoGenerator.h"
#include "utility/AnonymousPipe.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/TcpSocket.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

using vnsm_test::SimDevices;

namespace
{
// Runs the phone server with these arguments; its exit code, and what it wrote to its standard
// output and error.
int RunPhone(const std::vector<std::wstring>& args, std::string* output = nullptr, DWORD waitMs = 20000)
{
    CAnonymousPipe pipe;
    CProcessEx phone;
    phone.SetStdOutput(pipe.GetWriteHandle());
    std::vector<std::wstring> all{L"server"};
    all.insert(all.end(), args.begin(), args.end());
    if (phone.Start(QuoteCommandLineArg(Utf8ToWide(vnsm_test::BinProgram("fake-phone"))), all, true) != 0)
        return -1000;
    std::string text;
    auto drain = [&]
    {
        DWORD avail = 0;
        while (PeekNamedPipe(pipe.GetReadHandle(), nullptr, 0, nullptr, &avail, nullptr) && avail > 0)
        {
            std::string chunk(avail, '\0');
            DWORD got = 0;
            if (!ReadFile(pipe.GetReadHandle(), chunk.data(), avail, &got, nullptr))
                break;
            text.append(chunk, 0, got);
        }
    };
    DWORD code = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool ended = false;
    while (!(ended = phone.WaitTimeout(5, &code)) && std::chrono::steady_clock::now() < end)
        drain();
    drain();
    pipe.Close();
    if (output)
        *output = text;
    if (!ended)
    {
        phone.Terminate();
        return -1001;
    }
    return static_cast<int>(code);
}

// Each option line as server 2.7 takes it: a refused one ends the server at once with its error
// line and exit status 1; an accepted one gets through to the connection (which, without a
// tunnel here, fails and ends the server too).
TEST(FakePhone, ArgumentsAreRefusedAndTakenAsTheServerDoes)
{
    struct Case
    {
        const char* name;
        std::vector<std::wstring> args;
        const char* refused;          // the server's error message; null: accepted
        const char* logged = nullptr; // then a line of the phone's log that starts with this
        const char* absent = nullptr; // and a text no line may hold
    };
    const std::vector<Case> cases = {
        {"dashed option ignored",
         {L"2.7", L"scid=001ff000", L"--audio-codec=raw"},
         nullptr,
         "warning Unknown server option: --audio-codec"},
        {"unknown key ignored",
         {L"2.7", L"frobnicate=1"},
         nullptr,
         "warning Unknown server option: frobnicate"},
        {"missing equals", {L"2.7", L"audio_codec"}, "Invalid key=value pair: \"audio_codec\""},
        {"wrong version",
         {L"2.6", L"scid=001ff000"},
         "The server version (2.7) does not match the client (2.6)"},
        {"no version", {}, "Missing client version"},
        {"audio codec unknown", {L"2.7", L"audio_codec=mp3"}, "Audio codec mp3 not supported"},
        {"video codec unknown", {L"2.7", L"video_codec=vp9"}, "Video codec vp9 not supported"},
        {"no tunnel",
         {L"2.7", L"scid=001ff000"},
         nullptr,
         "error no tunnel for localabstract:scrcpy_001ff000"},
        {"defaults",
         {L"2.7"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=0 video=1 audio=1 control=1 forward=0 "
         "device_meta=1 codec_meta=1 frame_meta=1 dummy_byte=1"},
        // scid: Integer.parseInt(value, 16), -1 for none.
        {"no scid: the bare socket name",
         {L"2.7", L"scid=-1"},
         nullptr,
         "error no tunnel for localabstract:scrcpy\n"},
        {"scid in hex", {L"2.7", L"scid=2A"}, nullptr, "options scid=0000002a "},
        {"scid with a plus sign", {L"2.7", L"scid=+1a"}, nullptr, "options scid=0000001a "},
        {"scid with leading zeros", {L"2.7", L"scid=000000001a"}, nullptr, "options scid=0000001a "},
        {"scid beyond 31 bits", {L"2.7", L"scid=80000000"}, "For input string: \"80000000\" under radix 16"},
        {"scid not hex", {L"2.7", L"scid=12g"}, "For input string: \"12g\" under radix 16"},
        {"scid below -1", {L"2.7", L"scid=-2"}, "scid may not be negative (except -1 for 'none'): -2"},
        {"booleans in any case, anything else false",
         {L"2.7", L"video=TRUE", L"audio=yes", L"control=False", L"tunnel_forward=tRuE"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=0 video=1 audio=0 control=0 forward=1 "},
        // max_fps: Float.parseFloat.
        {"max_fps a real number",
         {L"2.7", L"max_fps=29.97"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=29.97 "},
        {"max_fps with a float suffix",
         {L"2.7", L"max_fps=30f"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=30 "},
        {"max_fps not a number at all",
         {L"2.7", L"max_fps=NaN"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=nan "},
        {"max_fps in hexadecimal",
         {L"2.7", L"max_fps=0x1p4"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=16 "},
        {"max_fps with an exponent",
         {L"2.7", L"max_fps=.6e2d"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=60 "},
        {"max_fps a word", {L"2.7", L"max_fps=fast"}, "Invalid float value for max_fps: \"fast\""},
        {"max_fps an exponent without digits",
         {L"2.7", L"max_fps=1e"},
         "Invalid float value for max_fps: \"1e\""},
        {"max_fps in C's spelling", {L"2.7", L"max_fps=inf"}, "Invalid float value for max_fps: \"inf\""},
        {"max_size not a number", {L"2.7", L"max_size=1920px"}, "For input string: \"1920px\""},
        {"max_size beyond an int", {L"2.7", L"max_size=2147483648"}, "For input string: \"2147483648\""},
        {"max_size signed",
         {L"2.7", L"max_size=+1920"},
         nullptr,
         "options scid=-1 log_level=info max_size=1920 "},
        {"log level in capitals", {L"2.7", L"log_level=WARN"}, nullptr, "options scid=-1 log_level=warn "},
        {"unknown log level",
         {L"2.7", L"log_level=trace"},
         "No enum constant com.genymobile.scrcpy.util.Ln.Level.TRACE"},
        {"raw stream: no meta at all",
         {L"2.7", L"raw_stream=true"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=0 video=1 audio=1 control=1 forward=0 "
         "device_meta=0 "
         "codec_meta=0 frame_meta=0 dummy_byte=0"},
        {"each meta on its own",
         {L"2.7", L"send_device_meta=false", L"send_frame_meta=FALSE"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=0 video=1 audio=1 control=1 forward=0 "
         "device_meta=0 "
         "codec_meta=1 frame_meta=0 dummy_byte=1"},
        {"nothing to stream",
         {L"2.7", L"video=false", L"audio=false", L"control=false"},
         "No video, no audio, no control"},
        {"forward without a forward",
         {L"2.7", L"scid=2a", L"tunnel_forward=true"},
         nullptr,
         "error no forward to localabstract:scrcpy_0000002a"},
        // Every value is checked as it comes, so one start tries them all.
        {"values the server takes",
         {L"2.7",
          L"audio_dup=true",
          L"crop=100:200:0:0",
          L"crop=100:200:0:0:",
          L"crop=",
          L"crop=+100:200:+0:0",
          L"video_source=camera",
          L"video_source=display",
          L"audio_source=playback",
          L"audio_source=mic",
          L"camera_id=0",
          L"camera_size=1920x1080",
          L"camera_size=+1920x1080x",
          L"camera_size=",
          L"camera_size=0x0",
          L"camera_size=-1x5",
          L"camera_size=1920x-1080",
          L"camera_facing=back",
          L"camera_facing=",
          L"camera_fps=60",
          L"camera_high_speed=true",
          L"video_codec_options=",
          L"audio_codec_options=",
          L"video_codec_options=profile=1,level:int=-512,i-frame-interval:float=2.5,repeat:long=100000,"
          L"vendor.x:string=a\\,b=c\\\\,",
          L"audio_codec_options=bitrate-mode=2"},
         nullptr,
         "options scid=-1 ",
         "Unknown server option"},
        {"bit rate and clipboard sync",
         {L"2.7", L"video_bit_rate=2000000", L"clipboard_autosync=false"},
         nullptr,
         "options scid=-1 log_level=info max_size=0 max_fps=0 video=1 audio=1 control=1 forward=0 "
         "device_meta=1 "
         "codec_meta=1 frame_meta=1 dummy_byte=1 video_bit_rate=2000000 clipboard_autosync=0\n"},
        {"bit rate not a number", {L"2.7", L"video_bit_rate=8M"}, "For input string: \"8M\""},
        // crop: four whole numbers, a positive size at an offset that is not negative.
        {"crop without width", {L"2.7", L"crop=0:200:0:0"}, "Invalid crop size: 0x200"},
        {"crop of negative height", {L"2.7", L"crop=100:-5:0:0"}, "Invalid crop size: 100x-5"},
        {"crop left of the screen", {L"2.7", L"crop=100:200:-1:0"}, "Invalid crop offset: -1:0"},
        {"crop above the screen", {L"2.7", L"crop=100:200:0:-4"}, "Invalid crop offset: 0:-4"},
        {"crop of three numbers",
         {L"2.7", L"crop=100:200:0"},
         "Crop must contains 4 values separated by colons: \"100:200:0\""},
        {"crop of five numbers",
         {L"2.7", L"crop=1:2:3:4:5"},
         "Crop must contains 4 values separated by colons: \"1:2:3:4:5\""},
        {"crop not numbers", {L"2.7", L"crop=a:b:c:d"}, "For input string: \"a\""},
        {"crop with a fraction", {L"2.7", L"crop=1:2:3:4.5"}, "For input string: \"4.5\""},
        {"crop with an empty part", {L"2.7", L"crop=1::3:4"}, "For input string: \"\""},
        // Codec options: key=value pairs split at commas, with an optional type of int (the
        // default), long, float or string.
        {"codec option without value", {L"2.7", L"video_codec_options=profile"}, "'=' expected"},
        {"codec option of an unknown type",
         {L"2.7", L"video_codec_options=profile:bogus=1"},
         "Invalid codec option type (int, long, float, str): bogus"},
        {"codec option float not a number",
         {L"2.7", L"video_codec_options=i-frame-interval:float=x"},
         "For input string: \"x\""},
        {"codec option int not a whole number",
         {L"2.7", L"video_codec_options=profile=1.5"},
         "For input string: \"1.5\""},
        {"codec option beyond a long",
         {L"2.7", L"video_codec_options=repeat:long=9223372036854775808"},
         "For input string: \"9223372036854775808\""},
        {"codec option without key", {L"2.7", L"video_codec_options==1"}, "Key may not be null"},
        {"codec options with an empty one",
         {L"2.7", L"video_codec_options=profile=1,,level=2"},
         "'=' expected"},
        {"audio codec option without value", {L"2.7", L"audio_codec_options=x"}, "'=' expected"},
        {"video source unknown", {L"2.7", L"video_source=screen"}, "Video source screen not supported"},
        {"audio source unknown", {L"2.7", L"audio_source=speaker"}, "Audio source speaker not supported"},
        {"camera size of one number",
         {L"2.7", L"camera_size=1920"},
         "Invalid size format (expected <width>x<height>): \"1920\""},
        {"camera size with a fraction", {L"2.7", L"camera_size=1920x1080.5"}, "For input string: \"1080.5\""},
        {"camera facing unknown", {L"2.7", L"camera_facing=side"}, "Camera facing side not supported"},
        {"camera rate not a number", {L"2.7", L"camera_fps=fast"}, "For input string: \"fast\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SimDevices sim;
        std::string output;
        EXPECT_EQ(RunPhone(c.args, &output), 1);
        const std::string log = sim.Read("phone.log") + "\n";
        if (c.refused)
        {
            EXPECT_EQ(output, std::string("[server] ERROR: ") + c.refused + "\n");
            EXPECT_EQ(log.find("\noptions "), std::string::npos) << log;
        }
        else
        {
            EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
            EXPECT_NE(log.find("\noptions "), std::string::npos) << "the options were not all taken\n" << log;
        }
        if (c.logged)
            EXPECT_NE(log.find(std::string("\n") + c.logged), std::string::npos) << log;
        if (c.absent)
            EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
    }
}

// camera_ar: "sensor", a fraction of two whole numbers above 0, or else a real number (the part
// before a first colon) that is not below 0. A ratio of 0 is taken, also one that only rounds to 0.
TEST(FakePhone, CameraAspectRatioIsRefusedOnlyBelowZero)
{
    struct Row
    {
        const wchar_t* value;
        const char* refused; // the server's error message; null: taken
    };
    const std::vector<Row> rows = {
        {L"16:9", nullptr},
        {L"+16:+9", nullptr},
        {L"sensor", nullptr},
        {L"1.78", nullptr},
        {L"1.78f", nullptr},
        {L"4:3:2", nullptr},
        {L"16:", nullptr},
        {L"", nullptr},
        {L"NaN", nullptr},
        {L"0", nullptr},
        {L"0.0", nullptr},
        {L"-0", nullptr},
        {L"1e-50", nullptr},
        {L"-1e-50", nullptr},
        {L"0:9:1", nullptr},
        {L"-1", "Invalid aspect ratio: \"-1\""},
        {L"-0.5", "Invalid aspect ratio: \"-0.5\""},
        {L"-1:9:1", "Invalid aspect ratio: \"-1:9:1\""},
        {L"-Infinity", "Invalid aspect ratio: \"-Infinity\""},
        {L"0:9", "Invalid aspect ratio: \"0:9\""},
        {L"16:-9", "Invalid aspect ratio: \"16:-9\""},
        {L"+16:-9", "Invalid aspect ratio: \"+16:-9\""},
        {L"wide", "For input string: \"wide\""},
        {L"16.5:9", "For input string: \"16.5\""},
        {L":9", "For input string: \"\""},
    };
    // The values taken go in one start, since each is checked as it comes; a refused one ends it.
    std::vector<std::wstring> taken{L"2.7"};
    for (const Row& row : rows)
    {
        if (!row.refused)
        {
            taken.push_back(std::wstring(L"camera_ar=") + row.value);
            continue;
        }
        SCOPED_TRACE(WideToUtf8(row.value));
        SimDevices sim;
        std::string output;
        EXPECT_EQ(RunPhone({L"2.7", std::wstring(L"camera_ar=") + row.value}, &output), 1);
        EXPECT_EQ(output, std::string("[server] ERROR: ") + row.refused + "\n");
        const std::string log = sim.Read("phone.log") + "\n";
        EXPECT_EQ(log.find("\noptions "), std::string::npos) << log;
    }
    SimDevices sim;
    std::string output;
    EXPECT_EQ(RunPhone(taken, &output), 1); // the connection fails without a tunnel
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    const std::string log = sim.Read("phone.log") + "\n";
    EXPECT_NE(log.find("\noptions "), std::string::npos) << "the ratios were not all taken\n" << log;
}

} // namespace

namespace
{
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes)
        out += std::string(out.empty() ? "" : " ") + digits[b >> 4] + digits[b & 15];
    return out;
}

// The 64-byte device name as the server sends it.
std::string NameMeta(const std::string& name = "Sim Phone")
{
    std::vector<uint8_t> meta(64, 0);
    std::copy(name.begin(), name.end(), meta.begin());
    return Hex(meta);
}

// "??" matches any byte.
bool Matches(const std::string& pattern, const std::string& hex)
{
    if (pattern.size() != hex.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != hex[i])
            return false;
    return true;
}

// Each wait for the phone ends as soon as the phone does; this bound is only against a broken machine.
constexpr DWORD kBrokenMachineMs = 120000;

// The phone's sockets in the order it opened them; the test plays the PC.
struct PhoneLink
{
    SimDevices sim;
    vnsm_test::OwnPorts forwardPort{1};
    CTcpSocket listener;
    CProcessEx phone;
    std::vector<CTcpSocket> sockets;

    // Starts the phone with the arguments (scid 2a) and takes `count` connections.
    bool Open(std::vector<std::wstring> args, int count, bool forward)
    {
        std::vector<std::wstring> all{L"server", L"2.7", L"scid=2a"};
        all.insert(all.end(), args.begin(), args.end());
        uint16_t port = 0;
        if (!forward)
        {
            listener = CTcpSocket::Listen(0x7F000001, 0, 3);
            port = ntohs(listener.GetLocalAddr().sin_port);
            sim.Write("reverse.txt",
                      "default localabstract:scrcpy_0000002a tcp:" + std::to_string(port) + "\n");
        }
        else
        {
            // A port for the forward that stays free until the phone listens on it.
            if (!forwardPort.First())
                return false;
            port = forwardPort.First();
            sim.Write("forward.txt",
                      "default tcp:" + std::to_string(port) + " localabstract:scrcpy_0000002a\n");
        }
        if (phone.Start(QuoteCommandLineArg(Utf8ToWide(vnsm_test::BinProgram("fake-phone"))), all, true) != 0)
            return false;
        for (int i = 0; i < count; ++i)
        {
            // A phone that starts late on a busy machine is waited for, one that ended is not.
            CTcpSocket s;
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBrokenMachineMs);
            for (;;)
            {
                // Asked first: a connection made before the phone ended is still taken.
                const bool ended = phone.WaitTimeout(0, nullptr);
                // The PC connects until the phone listens, as a client of a forward does.
                s = forward ? CTcpSocket::Connect(0x7F000001, port) : listener.AcceptTimeout(ended ? 0 : 20);
                if (s.IsValid() || ended || std::chrono::steady_clock::now() > end)
                    break;
                if (forward)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!s.IsValid())
                return false;
            sockets.push_back(s);
        }
        return true;
    }
    std::string Read(int socket, int count)
    {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
        // The socket closes with the phone.
        const int got = sockets[static_cast<std::size_t>(socket)].RecvAll(bytes.data(), count, kBrokenMachineMs);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return Hex(bytes);
    }
    ~PhoneLink()
    {
        sim.Write("unplug", "");
        DWORD code = 0;
        if (!phone.WaitTimeout(kBrokenMachineMs, &code))
            phone.Terminate();
        for (auto& s : sockets)
            s.Close();
        if (listener.IsValid())
            listener.Close();
    }
};
} // namespace

struct AudioCase
{
    const char* name;
    std::vector<std::wstring> args;
    uint32_t codec;
};

TEST(FakePhone, SoundIsOpusUnlessRawIsAsked)
{
    const bool opus = TestMedia::ToneGenerator::HasEncoder(TestMedia::AudioCodec::Opus);
    const std::vector<AudioCase> cases = {
        {"default", {}, opus ? AndroidDevice::kCodecOpus : AndroidDevice::kCodecDisabled},
        {"raw", {L"audio_codec=raw"}, AndroidDevice::kCodecRaw},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhoneLink link;
        link.sim.Write("screen", "160x96");
        ASSERT_TRUE(link.Open(c.args, 3, false)) << link.sim.Read("phone.log");
        EXPECT_EQ(link.Read(0, 76),
                  Hex(AndroidDevice::ScrcpyVideoHeader(AndroidDevice::kCodecH264, 160, 96, "Sim Phone")));
        const std::string id = link.Read(1, 4);
        ASSERT_EQ(id.size(), 11u) << "no sound header";
        EXPECT_EQ(std::stoul(id.substr(0, 2) + id.substr(3, 2) + id.substr(6, 2) + id.substr(9, 2), nullptr, 16),
                  c.codec);
        if (c.codec == AndroidDevice::kCodecOpus)
        {
            const std::string packetHeader = link.Read(1, 12);
            ASSERT_EQ(packetHeader.size(), 35u) << "no packet";
            EXPECT_EQ(std::stoul(packetHeader.substr(0, 2), nullptr, 16) & 0x80, 0x80u)
                << "the Opus header comes first, as a configuration packet";
        }
        link.sim.Write("unplug", "");
        DWORD code = 99;
        EXPECT_TRUE(link.phone.WaitTimeout(kBrokenMachineMs, &code));
        EXPECT_EQ(code, 0u);
    }
}

TEST(FakePhone, LogsEveryControlMessageAsOneLine)
{
    PhoneLink link;
    SimDevices& sim = link.sim;
    sim.Write("screen", "160x96");
    ASSERT_TRUE(link.Open({L"audio=false", L"clipboard_autosync=false"}, 2, false))
        << "without sound: video and control only; " << sim.Read("phone.log");
    CTcpSocket& control = link.sockets[1];

    Android::InjectScrollEvent scroll;
    scroll.position = {160, 96, 5, -7};
    scroll.vScroll = -1;
    Android::InjectBackOrScreenOn back;
    back.action = 1;
    Android::InjectSetClipBoard clip;
    clip.sequence = 7;
    clip.paste = true;
    clip.text = "héllo";
    Android::InjectSetScreenPower power;
    power.mode = 2;
    Android::InjectUHIDCreate create;
    create.id = 1;
    create.name = "kbd";
    create.descriptor = {1, 2, 3};
    create.descriptorSize = 3;
    Android::InjectUHIDInput report;
    report.id = 1;
    report.size = 2;
    report.data[0] = 0xAB;
    report.data[1] = 0x01;
    Android::InjectBase collapse(Android::INJECT_COLLAPSE_PANELS);
    Android::InjectTouchEvent wrongSize;
    wrongSize.position = {320, 192, 10, 20};
    Android::InjectGetClipboard get;
    get.copyKey = 1;
    const std::vector<std::pair<const Android::InjectBase*, std::string>> cases = {
        {&scroll, "scroll x=5 y=-7 w=160 h=96 hscroll=0 vscroll=-1 buttons=0"},
        {&back, "back action=1"},
        {&clip, "clipboard sequence=7 paste=1 text=héllo"},
        {&power, "screen_power mode=2"},
        {&create, "uhid_create id=1 name=kbd descriptor=3"},
        {&report, "uhid_input id=1 data=AB01"},
        {&collapse, "type 7"},
        {&wrongSize,
         "dropped touch action=0 pointer=0 x=10 y=20 w=320 h=192 pressure=0 action_button=0 buttons=0"},
        {&get, "get_clipboard copy_key=1"},
    };
    // All in one write, so the phone must split them itself.
    std::vector<uint8_t> wire;
    std::vector<uint8_t> one(Android::CONTROL_MSG_MAX_SIZE);
    for (const auto& c : cases)
    {
        const size_t n = Android::SerializeControlMsg(*c.first, one.data());
        ASSERT_GT(n, 0u);
        wire.insert(wire.end(), one.begin(), one.begin() + static_cast<long>(n));
    }
    // A text longer than the PC ever sends, and the one type without a class here (15).
    const std::string text(400, 'x');
    wire.insert(wire.end(), {1, 0, 0, 0x01, 0x90});
    wire.insert(wire.end(), text.begin(), text.end());
    wire.push_back(15);
    ASSERT_EQ(control.SendAll(wire.data(), static_cast<int>(wire.size())), static_cast<int>(wire.size()));
    ASSERT_TRUE(sim.WaitForLine("control.log", "type 15"));
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.second);
    expected.push_back("text " + text);
    expected.push_back("type 15");
    EXPECT_EQ(sim.Lines("control.log"), expected);

    // Back to the PC: the acknowledgement of the clipboard set with a sequence, then the answer
    // to the request for the clipboard (asked for without auto-sync), then a keyboard report on
    // request.
    auto readHex = [&](int count) { return link.Read(1, count); };
    EXPECT_EQ(readHex(9), "01 00 00 00 00 00 00 00 07");
    EXPECT_EQ(readHex(11), "00 00 00 00 06 68 C3 A9 6C 6C 6F");
    sim.Write("uhid.send", "0A 0B");
    EXPECT_EQ(readHex(7), "02 00 01 00 02 0A 0B");

    // The PC going away ends the server.
    control.Close();
    DWORD code = 99;
    EXPECT_TRUE(link.phone.WaitTimeout(kBrokenMachineMs, &code));
}

// What the phone writes first on each socket in each header mode, against the server's byte
// layout: dummy byte, device name, codec meta, 12-byte frame headers (configuration first).
TEST(FakePhone, HeaderModesWriteTheServersByteLayouts)
{
    const std::string video160x96 = "68 32 36 34 00 00 00 A0 00 00 00 60";
    const std::string configHeader = "80 00 00 00 00 00 00 00 ?? ?? ?? ??";
    const std::string annexB = "00 00 00 01";
    struct Expect
    {
        int socket;
        std::string pattern;
    };
    struct Case
    {
        const char* name;
        std::vector<std::wstring> args;
        int connections;
        bool forward;
        std::vector<Expect> expect;
        const char* file = nullptr; // a sim file the phone finds at its start
    };
    const std::vector<Case> cases = {
        {"default: name and codec meta, the configuration first",
         {L"audio_codec=raw"},
         3,
         false,
         {{0, NameMeta() + " " + video160x96 + " " + configHeader + " " + annexB}, {1, "00 72 61 77"}}},
        {"without device meta",
         {L"audio_codec=raw", L"send_device_meta=false"},
         3,
         false,
         {{0, video160x96 + " " + configHeader}, {1, "00 72 61 77"}}},
        {"without codec meta",
         {L"audio_codec=raw", L"send_codec_meta=false"},
         3,
         false,
         // Sound stamped on the phone's clock (a day and some hours when its server started),
         // in a read of the size the capture chose.
         {{0, NameMeta() + " " + configHeader + " " + annexB}, {1, "00 00 00 15 ?? ?? ?? ?? 00 00 0F A0"}}},
        {"without frame meta",
         {L"audio=false", L"send_frame_meta=false"},
         2,
         false,
         {{0, NameMeta() + " " + video160x96 + " " + annexB}}},
        {"raw stream: the bare codec stream", {L"audio=false", L"raw_stream=true"}, 2, false, {{0, annexB}}},
        {"without video the name goes on the audio socket",
         {L"video=false", L"audio_codec=raw"},
         2,
         false,
         {{0, NameMeta() + " 00 72 61 77"}}},
        {"without control: two connections",
         {L"audio_codec=raw", L"control=false"},
         2,
         false,
         {{0, NameMeta() + " " + video160x96}, {1, "00 72 61 77"}}},
        {"forward: one zero byte first",
         {L"audio=false", L"tunnel_forward=true"},
         2,
         true,
         {{0, "00 " + NameMeta() + " " + video160x96 + " " + configHeader}}},
        {"forward without the dummy byte",
         {L"audio=false", L"tunnel_forward=true", L"send_dummy_byte=false"},
         2,
         true,
         {{0, NameMeta() + " " + video160x96}}},
        {"max_size: the smaller side to the nearest multiple of 8",
         {L"audio=false", L"max_size=120"},
         2,
         false,
         {{0, NameMeta() + " 68 32 36 34 00 00 00 78 00 00 00 50"}},
         "160x104"},
        {"sound capture that failed", {}, 3, false, {{1, "00 00 00 01"}}, "audio.error"},
        {"raw sound capture that failed: only ever disabled",
         {L"audio_codec=raw"},
         3,
         false,
         {{1, "00 00 00 00"}},
         "audio.error"},
        {"h265: the configuration first",
         {L"audio=false", L"video_codec=h265"},
         2,
         false,
         {{0, NameMeta() + " 68 32 36 35 00 00 00 A0 00 00 00 60 " + configHeader + " " + annexB}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhoneLink link;
        link.sim.Write("screen", c.file && std::string(c.file) == "160x104" ? "160x104" : "160x96");
        if (c.file && std::string(c.file) == "audio.error")
            link.sim.Write("audio.error", "");
        ASSERT_TRUE(link.Open(c.args, c.connections, c.forward)) << link.sim.Read("phone.log");
        for (const Expect& e : c.expect)
        {
            const int count = static_cast<int>((e.pattern.size() + 1) / 3);
            const std::string got = link.Read(e.socket, count);
            EXPECT_TRUE(Matches(e.pattern, got))
                << "socket " << e.socket << "\n got " << got << "\nwant " << e.pattern;
        }
    }
}

// An AV1 stream starts with its sequence header alone, as a configuration packet.
TEST(FakePhone, Av1StartsWithTheSequenceHeaderAlone)
{
    if (!TestMedia::VideoGenerator::HasEncoder(TestMedia::VideoCodec::AV1))
        GTEST_SKIP() << "no AV1 encoder in this FFmpeg";
    PhoneLink link;
    link.sim.Write("screen", "160x96");
    ASSERT_TRUE(link.Open({L"audio=false", L"video_codec=av1", L"send_device_meta=false"}, 2, false));
    EXPECT_EQ(link.Read(0, 12), "00 61 76 31 00 00 00 A0 00 00 00 60");
    std::vector<uint8_t> header(12);
    ASSERT_EQ(link.sockets[0].RecvAll(header.data(), 12, 20000), 12);
    EXPECT_EQ(header[0], 0x80) << "a configuration packet";
    const int size = header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11];
    ASSERT_GT(size, 2);
    std::vector<uint8_t> obu(static_cast<std::size_t>(size));
    ASSERT_EQ(link.sockets[0].RecvAll(obu.data(), size, 20000), size);
    EXPECT_EQ((obu[0] >> 3) & 15, 1) << "a sequence header OBU";
    // One OBU with its size field: its stated size fills the packet exactly.
    EXPECT_EQ(obu[0] & 2, 2);
    EXPECT_EQ(obu[1] & 0x80, 0);
    EXPECT_EQ(obu[1] + 2, size);
}

namespace
{
// Whether one packet came whole: its 64-bit field and payload.
bool ReadPacket(CTcpSocket& socket, uint64_t& field, std::vector<uint8_t>& payload)
{
    uint8_t header[12];
    if (socket.RecvAll(header, 12, 20000) != 12)
        return false;
    field = 0;
    for (int i = 0; i < 8; ++i)
        field = field << 8 | header[i];
    const int size = header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11];
    payload.resize(static_cast<std::size_t>(size));
    return size == 0 || socket.RecvAll(payload.data(), size, 20000) == size;
}

constexpr uint64_t kConfig = uint64_t{1} << 63;
constexpr uint64_t kKey = uint64_t{1} << 62;
constexpr uint64_t kPtsMask = kKey - 1;

int CountLines(const SimDevices& sim, const std::string& log, const std::string& part)
{
    int n = 0;
    for (const auto& line : sim.Lines(log))
        n += line.find(part) != std::string::npos;
    return n;
}
} // namespace

// The phone's clipboard reaches the PC as the server sends it: with auto-sync (the default) when
// it changes on the phone and never as an answer; without it only as the answer to a request,
// and no answer while nothing was copied.
TEST(FakePhone, TheClipboardGoesOutOnlyAsTheServerSendsIt)
{
    struct Case
    {
        const char* name;
        std::vector<std::wstring> args;
        std::string expected; // what the PC reads before the keyboard report that ends each case
    };
    const std::string message = "00 00 00 00 0A 70 68 6F 6E 65 20 74 65 78 74"; // "phone text"
    const std::string report = "02 00 01 00 01 0A";
    const std::vector<Case> cases = {
        {"auto-sync on", {L"audio=false"}, message + " " + report},
        {"auto-sync off", {L"audio=false", L"clipboard_autosync=false"}, message + " " + report},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhoneLink link;
        link.sim.Write("screen", "160x96");
        ASSERT_TRUE(link.Open(c.args, 2, false)) << link.sim.Read("phone.log");
        CTcpSocket& control = link.sockets[1];
        const uint8_t get[] = {8, 0};
        auto request = [&](int handled)
        {
            ASSERT_EQ(control.SendAll(get, 2), 2);
            ASSERT_TRUE(TestMedia::WaitUntil(
                [&] { return CountLines(link.sim, "phone.log", "clipboard request") == handled; }));
        };
        // Nothing copied yet; then a copy on the phone; then a request again.
        request(1);
        link.sim.Write("clipboard.send", "phone text");
        ASSERT_TRUE(TestMedia::WaitUntil(
            [&]
            {
                return CountLines(link.sim, "phone.log", "clipboard changed") +
                           CountLines(link.sim, "phone.log", "clipboard sent") ==
                       1;
            }));
        request(2);
        link.sim.Write("uhid.send", "0A");
        EXPECT_EQ(link.Read(1, static_cast<int>((c.expected.size() + 1) / 3)), c.expected);
    }
}

// The codec and size go out when the encoder is ready: a phone whose encoder cannot be set up
// never sends them.
TEST(FakePhone, TheVideoHeaderWaitsForTheEncoder)
{
    PhoneLink link;
    link.sim.Write("screen", "20000x20000"); // more than the encoder takes
    ASSERT_TRUE(link.Open({L"audio=false"}, 2, false)) << link.sim.Read("phone.log");
    EXPECT_EQ(link.Read(0, 64), NameMeta());
    EXPECT_EQ(link.Read(0, 12), "") << "the name, then the end";
    EXPECT_TRUE(link.sim.WaitForLine("phone.log", "error video encoder"));
}

// The encoder is set up as the server sets it up: at the asked bit rate, a key frame every 10 s.
TEST(FakePhone, TheEncoderKeepsTheBitRateAndTenSecondsBetweenKeyFrames)
{
    // The same pictures at two bit rates: the low one takes far fewer bytes.
    auto bytesOf = [](const std::wstring& bitRate)
    {
        PhoneLink link;
        link.sim.Write("screen", "160x96");
        std::size_t total = 0;
        if (!link.Open({L"audio=false", L"send_device_meta=false", L"send_codec_meta=false", bitRate}, 2, false))
            return total;
        uint64_t field = 0;
        std::vector<uint8_t> payload;
        for (int pictures = 0; pictures < 15 && ReadPacket(link.sockets[0], field, payload);)
        {
            if (!(field & kConfig))
            {
                total += payload.size();
                ++pictures;
            }
        }
        return total;
    };
    const std::size_t low = bytesOf(L"video_bit_rate=40000");
    const std::size_t high = bytesOf(L"video_bit_rate=4000000");
    ASSERT_GT(low, 0u);
    EXPECT_LT(low * 3, high) << low << " bytes at 40 kbit/s, " << high << " at 4 Mbit/s";

    // Two and a half seconds of pictures: one key frame, the first.
    PhoneLink link;
    link.sim.Write("screen", "160x96");
    link.sim.Write("fps", "30");
    ASSERT_TRUE(link.Open({L"audio=false", L"send_device_meta=false", L"send_codec_meta=false"}, 2, false));
    std::vector<uint64_t> keys;
    uint64_t field = 0;
    std::vector<uint8_t> payload;
    long long firstPts = -1;
    while (ReadPacket(link.sockets[0], field, payload))
    {
        if (field & kConfig)
            continue;
        const long long pts = static_cast<long long>(field & kPtsMask);
        if (firstPts < 0)
        {
            EXPECT_TRUE(field & kKey) << "the first picture is a key frame";
            firstPts = pts;
        }
        if (field & kKey)
            keys.push_back(pts);
        if (pts - firstPts >= 2500000)
            break;
    }
    EXPECT_EQ(keys.size(), 1u) << ::testing::PrintToString(keys);
}

// A phone stamps a picture when its screen shows it, on the clock the sound uses: an encoder
// that cannot keep up loses pictures, not time.
TEST(FakePhone, PicturesAreStampedWhenTakenNotByTheirCount)
{
    PhoneLink link;
    link.sim.Write("screen", "1920x1088");
    link.sim.Write("fps", "1000"); // far more than the encoder manages
    ASSERT_TRUE(link.Open({L"audio_codec=raw", L"send_device_meta=false", L"send_codec_meta=false"}, 3, false));
    uint64_t field = 0;
    std::vector<uint8_t> payload;
    long long firstPts = -1, lastPts = -1;
    std::chrono::steady_clock::time_point firstAt, lastAt;
    while (ReadPacket(link.sockets[0], field, payload))
    {
        if (field & kConfig)
            continue;
        lastAt = std::chrono::steady_clock::now();
        lastPts = static_cast<long long>(field & kPtsMask);
        if (firstPts < 0)
        {
            firstPts = lastPts;
            firstAt = lastAt;
        }
        if (lastAt - firstAt >= std::chrono::milliseconds(1500))
            break;
    }
    ASSERT_GE(firstPts, 0);
    const long long wallUs = std::chrono::duration_cast<std::chrono::microseconds>(lastAt - firstAt).count();
    EXPECT_GE(lastPts - firstPts, wallUs / 2)
        << "1.5 s of pictures stamped as " << (lastPts - firstPts) << " us";
}

// The sound's header goes out once the phone's capture runs, as the server writes it after
// starting its capture and encoder.
TEST(FakePhone, TheSoundHeaderWaitsForTheCapture)
{
    std::vector<std::wstring> codecs = {L"audio_codec=raw"};
    if (TestMedia::ToneGenerator::HasEncoder(TestMedia::AudioCodec::Opus))
        codecs.push_back(L"audio_codec=opus");
    for (const std::wstring& codec : codecs)
    {
        SCOPED_TRACE(WideToUtf8(codec));
        PhoneLink link;
        link.sim.Write("screen", "160x96");
        ASSERT_TRUE(link.Open({codec, L"send_device_meta=false"}, 3, false)) << link.sim.Read("phone.log");
        const std::string header = link.Read(1, 4);
        ASSERT_EQ(header.size(), 11u) << "no header";
        EXPECT_NE(link.sim.Read("phone.log").find("audio capture started"), std::string::npos)
            << "the header came before the capture started";
    }
}

// Time stamps count on the phone's monotonic clock, from a large number; raw sound comes in reads
// of the sizes the capture chose, each stamped where it starts.
TEST(FakePhone, StampsCountOnThePhonesClockAndRawSoundComesInReadsOfAnySize)
{
    PhoneLink link;
    link.sim.Write("screen", "160x96");
    const long long uptime = 5000000000000LL; // about 58 days
    link.sim.Write("uptime", std::to_string(uptime));
    ASSERT_TRUE(
        link.Open({L"audio_codec=raw", L"send_device_meta=false", L"send_codec_meta=false"}, 3, false));
    uint64_t field = 0;
    std::vector<uint8_t> payload;
    do
        ASSERT_TRUE(ReadPacket(link.sockets[0], field, payload));
    while (field & kConfig);
    const long long picture = static_cast<long long>(field & kPtsMask);
    EXPECT_GE(picture, uptime);
    EXPECT_LT(picture, uptime + 60000000);

    std::set<std::size_t> sizes;
    long long next = -1;
    for (int i = 0; i < 24; ++i)
    {
        ASSERT_TRUE(ReadPacket(link.sockets[1], field, payload));
        const long long pts = static_cast<long long>(field);
        EXPECT_GE(pts, uptime);
        EXPECT_LE(payload.size(), 4096u);
        EXPECT_EQ(payload.size() % 4, 0u) << "whole stereo 16-bit frames";
        if (next >= 0)
            EXPECT_NEAR(pts, next, 1) << "read " << i << " starts where the one before ended";
        next = pts + static_cast<long long>(payload.size() / 4) * 1000000 / 48000;
        sizes.insert(payload.size());
    }
    EXPECT_GE(sizes.size(), 4u) << "reads of several sizes";
}

// A still screen sends nothing new: the last picture once more, stamped 100 ms after it, then
// nothing until the screen changes.
TEST(FakePhone, AStillScreenRepeatsItsLastPictureOnceAfter100Ms)
{
    PhoneLink link;
    link.sim.Write("screen", "160x96");
    link.sim.Write("fps", "30");
    ASSERT_TRUE(link.Open({L"audio=false", L"send_device_meta=false", L"send_codec_meta=false"}, 2, false));
    std::vector<long long> pts; // of the pictures, in order; the index is the picture's number
    uint64_t field = 0;
    std::vector<uint8_t> payload;
    auto readPicture = [&]
    {
        do
            if (!ReadPacket(link.sockets[0], field, payload))
                return false;
        while (field & kConfig);
        pts.push_back(static_cast<long long>(field & kPtsMask));
        return true;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(readPicture());
    link.sim.Write("still", "");
    ASSERT_TRUE(link.sim.WaitForLine("phone.log", "still: picture "));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a pause the phone must not fill
    std::filesystem::remove(link.sim.PathOf("still"));
    std::size_t still = 0;
    int repeats = 0;
    for (const auto& l : link.sim.Lines("phone.log"))
        if (l.rfind("still: picture ", 0) == 0)
        {
            still = static_cast<std::size_t>(std::atoll(l.c_str() + 15));
            ++repeats;
        }
    EXPECT_EQ(repeats, 1);
    while (pts.size() < still + 3)
        ASSERT_TRUE(readPicture());
    EXPECT_EQ(pts[still + 1] - pts[still], 100000) << "the repeat, 100 ms after the still picture";
    // The pause began no sooner than the still picture, and the repeat came 100 ms after it.
    EXPECT_GE(pts[still + 2] - pts[still + 1], 300000 - 100000) << "nothing while the screen stood still";
}

// A screen still from the start, and still when the phone turns: each encoder sends the screen
// as it is once, as a key frame after its configuration, then the one repeat 100 ms after it.
TEST(FakePhone, EachEncoderSendsAStillScreenOnceThenItsRepeat)
{
    PhoneLink link;
    link.sim.Write("screen", "192x144"); // turned, still wide enough for the drawn number
    link.sim.Write("fps", "30");
    link.sim.Write("still", "");
    ASSERT_TRUE(link.Open({L"audio=false", L"send_device_meta=false", L"send_codec_meta=false"}, 2, false));
    uint64_t field = 0;
    std::vector<uint8_t> payload;
    for (const bool turned : {false, true})
    {
        SCOPED_TRACE(turned ? "after a turn" : "from the start");
        if (turned)
            link.sim.Write("rotate", "");
        ASSERT_TRUE(ReadPacket(link.sockets[0], field, payload)) << "no configuration";
        EXPECT_TRUE(field & kConfig);
        ASSERT_TRUE(ReadPacket(link.sockets[0], field, payload))
            << "no picture of the still screen\n"
            << link.sim.Read("phone.log");
        EXPECT_EQ(field & (kConfig | kKey), kKey);
        const long long first = static_cast<long long>(field & kPtsMask);
        ASSERT_TRUE(ReadPacket(link.sockets[0], field, payload)) << "no repeat";
        EXPECT_EQ(field & kConfig, 0u);
        EXPECT_EQ(static_cast<long long>(field & kPtsMask) - first, 100000);
    }
    std::vector<std::string> repeats;
    for (const auto& line : link.sim.Lines("phone.log"))
        if (line.rfind("still: picture ", 0) == 0 || line.rfind("rotated ", 0) == 0)
            repeats.push_back(line);
    EXPECT_EQ(repeats, (std::vector<std::string>{"still: picture 0 repeated", "rotated 144x192",
                                                 "still: picture 2 repeated"}));
}
