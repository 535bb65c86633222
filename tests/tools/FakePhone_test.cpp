// The simulated phone server takes its start arguments as the real server does, and speaks the
// stream headers the connection reads: checked here, since every Android end-to-end test leans
// on it.
#include "mirror/android/ControlMsgCodec.h"
#include "mirror/android/InjectBase.h"
#include "tests/support/AndroidDeviceFraming.h"
#include "tests/support/SimDevices.h"
#include "tests/support/ToneGenerator.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/TcpSocket.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

using vnsm_test::SimDevices;

namespace
{
// Runs the phone server with these arguments; its exit code.
int RunPhone(const std::vector<std::wstring>& args, DWORD waitMs = 20000)
{
    CProcessEx phone;
    std::vector<std::wstring> all{L"server"};
    all.insert(all.end(), args.begin(), args.end());
    if (phone.Start(QuoteCommandLineArg(Utf8ToWide(vnsm_test::BinProgram("fake-phone"))), all, true) != 0)
        return -1000;
    DWORD code = 0;
    if (!phone.WaitTimeout(waitMs, &code))
    {
        phone.Terminate();
        return -1001;
    }
    return static_cast<int>(code);
}

TEST(FakePhone, ArgumentsAreKeyValuePairsAfterTheVersion)
{
    struct Case
    {
        const char* name;
        std::vector<std::wstring> args;
        const char* logged; // a line of the phone's log that starts with this
    };
    // Without a tunnel the server cannot connect, which ends every valid start with exit 1 too.
    const std::vector<Case> cases = {
        {"dashed option ignored",
         {L"2.7", L"scid=001ff000", L"--audio-codec=raw"},
         "warning Unknown server option: --audio-codec"},
        {"unknown key ignored", {L"2.7", L"frobnicate=1"}, "warning Unknown server option: frobnicate"},
        {"missing equals", {L"2.7", L"audio_codec"}, "error Invalid key=value pair: \"audio_codec\""},
        {"wrong version", {L"2.6", L"scid=001ff000"}, "error The server version (2.7) does not match"},
        {"bad value", {L"2.7", L"audio_codec=mp3"}, "error Invalid value for audio_codec"},
        {"no tunnel", {L"2.7", L"scid=001ff000"}, "error no tunnel for localabstract:scrcpy_001ff000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SimDevices sim;
        EXPECT_EQ(RunPhone(c.args), 1);
        EXPECT_TRUE(sim.WaitForLine("phone.log", c.logged, 0)) << sim.Read("phone.log");
    }
}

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
        {"default",
         {L"2.7", L"scid=00000abc"},
         opus ? AndroidDevice::kCodecOpus : AndroidDevice::kCodecDisabled},
        {"raw", {L"2.7", L"scid=00000abc", L"audio_codec=raw"}, AndroidDevice::kCodecRaw},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SimDevices sim;
        sim.Write("screen", "160x96");
        CTcpSocket listener = CTcpSocket::Listen(0x7F000001, 0, 3);
        ASSERT_TRUE(listener.IsValid());
        const int port = ntohs(listener.GetLocalAddr().sin_port);
        sim.Write("reverse.txt", "default localabstract:scrcpy_00000abc tcp:" + std::to_string(port) + "\n");

        CProcessEx phone;
        std::vector<std::wstring> all{L"server"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(
            phone.Start(QuoteCommandLineArg(Utf8ToWide(vnsm_test::BinProgram("fake-phone"))), all, true), 0);
        CTcpSocket video = listener.AcceptTimeout(10000), audio = listener.AcceptTimeout(10000),
                   control = listener.AcceptTimeout(10000);
        ASSERT_TRUE(video.IsValid() && audio.IsValid() && control.IsValid());

        std::vector<uint8_t> header(76);
        ASSERT_EQ(video.RecvAll(header.data(), 76, 10000), 76);
        EXPECT_EQ(header, AndroidDevice::ScrcpyVideoHeader(AndroidDevice::kCodecH264, 160, 96, "Sim Phone"));
        uint8_t id[4];
        ASSERT_EQ(audio.RecvAll(id, 4, 10000), 4);
        EXPECT_EQ(uint32_t(id[0]) << 24 | uint32_t(id[1]) << 16 | uint32_t(id[2]) << 8 | id[3], c.codec);
        if (c.codec == AndroidDevice::kCodecOpus)
        {
            uint8_t packetHeader[12];
            ASSERT_EQ(audio.RecvAll(packetHeader, 12, 10000), 12);
            EXPECT_EQ(packetHeader[0] & 0x80, 0x80)
                << "the Opus header comes first, as a configuration packet";
        }
        sim.Write("unplug", "");
        DWORD code = 99;
        EXPECT_TRUE(phone.WaitTimeout(10000, &code));
        EXPECT_EQ(code, 0u);
        for (CTcpSocket* s : {&video, &audio, &control, &listener})
            s->Close();
    }
}

TEST(FakePhone, LogsEveryControlMessageAsOneLine)
{
    SimDevices sim;
    sim.Write("screen", "160x96");
    CTcpSocket listener = CTcpSocket::Listen(0x7F000001, 0, 3);
    ASSERT_TRUE(listener.IsValid());
    const int port = ntohs(listener.GetLocalAddr().sin_port);
    sim.Write("reverse.txt", "default localabstract:scrcpy_0000002a tcp:" + std::to_string(port) + "\n");
    CProcessEx phone;
    ASSERT_EQ(phone.Start(QuoteCommandLineArg(Utf8ToWide(vnsm_test::BinProgram("fake-phone"))),
                          {L"server", L"2.7", L"scid=2a", L"audio=false"}, true),
              0);
    CTcpSocket video = listener.AcceptTimeout(10000), control = listener.AcceptTimeout(10000);
    ASSERT_TRUE(video.IsValid() && control.IsValid()) << "without sound: video and control only";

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
    const std::vector<std::pair<const Android::InjectBase*, std::string>> cases = {
        {&scroll, "scroll x=5 y=-7 w=160 h=96 hscroll=0 vscroll=-1 buttons=0"},
        {&back, "back action=1"},
        {&clip, "clipboard sequence=7 paste=1 text=héllo"},
        {&power, "screen_power mode=2"},
        {&create, "uhid_create id=1 name=kbd descriptor=3"},
        {&report, "uhid_input id=1 data=AB01"},
        {&collapse, "type 7"},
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
    ASSERT_EQ(control.SendAll(wire.data(), static_cast<int>(wire.size())), static_cast<int>(wire.size()));
    ASSERT_TRUE(sim.WaitForLine("control.log", "type 7"));
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.second);
    EXPECT_EQ(sim.Lines("control.log"), expected);

    // The PC going away ends the server.
    control.Close();
    DWORD code = 99;
    EXPECT_TRUE(phone.WaitTimeout(10000, &code));
    for (CTcpSocket* s : {&video, &listener})
        s->Close();
}
} // namespace
