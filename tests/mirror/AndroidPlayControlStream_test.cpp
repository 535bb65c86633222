#include "mirror/android/AndroidPlayControlStream.h"

#include "mirror/android/ControlMsgCodec.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>

using namespace Android;
using vnsm_test::FromHex;
using vnsm_test::ToHex;

namespace
{

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kWaitMs = 5000;

// The PC end goes to the stream; the test plays the phone on the other end.
struct Loopback
{
    Loopback()
    {
        CTcpSocket listener = CTcpSocket::Listen(kLoopback, 0, 1);
        pc = CTcpSocket::Connect(kLoopback, ntohs(listener.GetLocalAddr().sin_port));
        phone = listener.AcceptTimeout(kWaitMs);
        listener.Close();
    }
    ~Loopback()
    {
        if (phone.IsValid())
            phone.Close();
    }

    // Reads exactly count bytes from the phone's end.
    std::string PhoneReads(std::size_t count)
    {
        std::vector<std::uint8_t> buf(count);
        const int got = phone.RecvAll(buf.data(), static_cast<int>(count), kWaitMs);
        EXPECT_EQ(got, static_cast<int>(count));
        return ToHex(buf);
    }
    void PhoneSends(const std::string& hex)
    {
        const auto bytes = FromHex(hex);
        ASSERT_EQ(phone.SendAll(bytes.data(), static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }

    CTcpSocket pc;
    CTcpSocket phone;
};

// The owner's stop: Quit, wake the threads through the socket, join, then close.
void StopStream(AndroidPlayControlStream& stream, CTcpSocket& pc)
{
    stream.Quit();
    pc.Shutdown(SD_BOTH);
    stream.Stop();
    pc.Close();
}

std::string Wire(const InjectBase& msg)
{
    std::vector<std::uint8_t> buf(CONTROL_MSG_MAX_SIZE);
    buf.resize(SerializeControlMsg(msg, buf.data()));
    return ToHex(buf);
}

InjectKeyCode* Key(int keycode)
{
    auto* msg = new InjectKeyCode;
    msg->keycode = keycode;
    return msg;
}

std::string Clip(const std::string& text)
{
    std::string hex = ToHex(std::vector<std::uint8_t>{0, 0, 0, 0, static_cast<std::uint8_t>(text.size())});
    if (!text.empty())
        hex += " " + ToHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return hex;
}

// Counts its own deletion, so a test can see that every message ends up freed exactly once.
struct CountedClipboardMsg : InjectSetClipBoard
{
    explicit CountedClipboardMsg(std::atomic<int>& freed) : freed(freed) {}
    ~CountedClipboardMsg() override { ++freed; }
    std::atomic<int>& freed;
};

struct Env
{
    vnsm_test::KeyStateTable keys;
    vnsm_test::MemoryClipboard clipboard;
};

} // namespace

TEST(AndroidPlayControlStream, MessagesReachThePhoneInOrder)
{
    Env env;
    Loopback link;
    AndroidPlayControlStream stream(false, env.keys, env.clipboard);
    ASSERT_TRUE(stream.SetSocket(link.pc));
    ASSERT_TRUE(stream.Start());

    std::string want;
    for (int keycode = 1; keycode <= 60; ++keycode)
    {
        std::unique_ptr<InjectKeyCode> copy(Key(keycode));
        want += (want.empty() ? "" : " ") + Wire(*copy);
        ASSERT_TRUE(stream.PushMsg(Key(keycode)));
    }
    stream.GetControlMsg()->OnBack(0, 1, 2, 3, 4);
    want += " 04 00 04 01";
    EXPECT_EQ(link.PhoneReads(FromHex(want).size()), want);

    StopStream(stream, link.pc);
}

TEST(AndroidPlayControlStream, KeyboardSettingCreatesTheUhidKeyboardFirst)
{
    Env env;
    Loopback link;
    AndroidPlayControlStream stream(true, env.keys, env.clipboard);
    stream.SetSocket(link.pc);
    stream.Start();
    env.keys.down = {'A'};
    stream.GetControlMsg()->OnKeyDown('A', 1, 0);

    const std::string create = "0C 00 01 00 00 3F " + ToHex(UhidKeyboard::ReportDescriptor());
    const std::string input = "0D 00 01 00 08 00 00 04 00 00 00 00 00";
    EXPECT_EQ(link.PhoneReads(FromHex(create).size() + 13), create + " " + input);

    StopStream(stream, link.pc);
}

TEST(AndroidPlayControlStream, QueuedMessagesStillGoOutAfterQuit)
{
    Env env;
    Loopback link;
    AndroidPlayControlStream stream(false, env.keys, env.clipboard);
    stream.SetSocket(link.pc);
    stream.Start();
    stream.PushMsg(Key(7));
    stream.PushMsg(Key(8));
    stream.Quit();
    EXPECT_EQ(link.PhoneReads(28), "00 00 00 00 00 07 00 00 00 00 00 00 00 00 "
                                   "00 00 00 00 00 08 00 00 00 00 00 00 00 00");
    // Both threads end by themselves: the sender on its empty list, the receiver when the
    // phone hangs up.
    link.phone.Close();
    stream.Stop();
    link.pc.Close();
}

TEST(AndroidPlayControlStream, PhoneClipboardReachesThePc)
{
    Env env;
    env.clipboard.Put("same");
    Loopback link;
    AndroidPlayControlStream stream(false, env.keys, env.clipboard);
    stream.SetSocket(link.pc);
    stream.Start();

    // Two messages in one write, one equal to the PC's clipboard, then acknowledgement and
    // keyboard LED report which are skipped, then a message split over two writes.
    link.PhoneSends(Clip("one") + " " + Clip("two"));
    link.PhoneSends("01 00 00 00 00 00 00 00 05 02 00 01 00 01 02");
    link.PhoneSends(Clip("same"));
    const std::string split = Clip("\xE4\xB8\xAD three");
    link.PhoneSends(split.substr(0, 14));
    ASSERT_TRUE(env.clipboard.WaitForSets(2, std::chrono::seconds(5)));
    link.PhoneSends(split.substr(14));
    ASSERT_TRUE(env.clipboard.WaitForSets(4, std::chrono::seconds(5)));

    StopStream(stream, link.pc);
    EXPECT_EQ(env.clipboard.Sets(), (std::vector<std::string>{"one", "two", "same", "\xE4\xB8\xAD three"}));
}

TEST(AndroidPlayControlStream, UnknownPhoneMessageEndsOnlyTheReceiver)
{
    Env env;
    Loopback link;
    AndroidPlayControlStream stream(false, env.keys, env.clipboard);
    stream.SetSocket(link.pc);
    stream.Start();

    // One write: the receiver applies the first clipboard, stops at the type it cannot size
    // and never applies the one behind it.
    link.PhoneSends(Clip("before") + " 03 00 00 00 00 " + Clip("after"));
    ASSERT_TRUE(env.clipboard.WaitForSets(1, std::chrono::seconds(5)));
    stream.PushMsg(Key(9));
    EXPECT_EQ(link.PhoneReads(14), "00 00 00 00 00 09 00 00 00 00 00 00 00 00");

    StopStream(stream, link.pc);
    EXPECT_EQ(env.clipboard.Sets(), std::vector<std::string>{"before"});
}

TEST(AndroidPlayControlStream, QueueRefusesPastOneHundredWaiting)
{
    Env env;
    std::atomic<int> freed{0};
    {
        AndroidPlayControlStream stream(false, env.keys, env.clipboard);
        for (std::size_t i = 0; i <= AndroidPlayControlStream::MAX_QUEUED; ++i)
            ASSERT_TRUE(stream.PushMsg(new CountedClipboardMsg(freed))) << i;
        auto* refused = new CountedClipboardMsg(freed);
        EXPECT_FALSE(stream.PushMsg(refused));
        delete refused;
        EXPECT_EQ(freed, 1);
        // The release of something pressed is taken all the same.
        EXPECT_TRUE(stream.PushReleaseMsg(new CountedClipboardMsg(freed)));
    }
    EXPECT_EQ(freed, 103); // the stream freed the 102 it had taken
}

TEST(AndroidPlayControlStream, StalledPhoneNeverBlocksThePusher)
{
    Env env;
    std::atomic<int> freed{0};
    Loopback link;
    auto stream = std::make_unique<AndroidPlayControlStream>(false, env.keys, env.clipboard);
    stream->SetSocket(link.pc);
    stream->Start();

    // The phone reads nothing: the socket buffers fill, the sender blocks in its write and
    // the queue fills up behind it; then pushes are refused at once.
    const std::string text(100000, 'x');
    int accepted = 0;
    bool refused = false;
    for (int i = 0; i < 100000 && !refused; ++i)
    {
        auto* msg = new CountedClipboardMsg(freed);
        msg->text = text;
        if (stream->PushMsg(msg))
            ++accepted;
        else
        {
            delete msg;
            refused = true;
        }
    }
    ASSERT_TRUE(refused);
    EXPECT_GT(accepted, static_cast<int>(AndroidPlayControlStream::MAX_QUEUED));

    StopStream(*stream, link.pc);
    stream.reset();
    EXPECT_EQ(freed, accepted + 1);
}

TEST(AndroidPlayControlStream, DestroyingARunningStreamEndsItsThreads)
{
    Env env;
    Loopback link;
    {
        AndroidPlayControlStream stream(false, env.keys, env.clipboard);
        stream.SetSocket(link.pc);
        stream.Start();
        stream.PushMsg(Key(3));
        EXPECT_EQ(link.PhoneReads(14), "00 00 00 00 00 03 00 00 00 00 00 00 00 00");
    }
    // The receiver was woken by a shutdown: the phone sees the end of the stream.
    std::uint8_t byte = 0;
    EXPECT_EQ(link.phone.RecvAll(&byte, 1, kWaitMs), -1);
    link.pc.Close();
}
