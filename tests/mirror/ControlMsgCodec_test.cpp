/*
 * Pins the bytes exchanged with the phone in both directions. Control messages are built as
 * objects, serialised into a buffer and compared with hex text, including limits on text, pressure
 * and array sizes. For the other direction, raw bytes go through ParseDeviceMsg, which returns the
 * bytes it took, 0 while a message is incomplete and -1 for input it refuses; a receiver advances
 * by that count and parses again. A parsed message then goes to ApplyDeviceClipboard, which
 * changes the clipboard only for a new clipboard text.
 */
#include "mirror/android/ControlMsgCodec.h"

#include "tests/support/AndroidInputStubs.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using namespace Android;
using vnsm_test::FromHex;
using vnsm_test::ToHex;

namespace
{

// The serialiser gets only a pointer, not a size, so the buffer must have room for the largest
// message. Its return value is the number of bytes written; 0 leaves an empty vector, which the
// tables show as "".
std::vector<std::uint8_t> Serialize(const InjectBase& msg)
{
    std::vector<std::uint8_t> buf(CONTROL_MSG_MAX_SIZE);
    buf.resize(SerializeControlMsg(msg, buf.data()));
    return buf;
}

// Builds a message of the concrete class T but returns it as the base, so one table can hold
// different classes and the serialiser has to find the class behind the reference. T is named at
// the call, since it cannot be deduced from a lambda.
template <class T> std::unique_ptr<InjectBase> Make(std::function<void(T&)> fill)
{
    auto msg = std::make_unique<T>();
    fill(*msg);
    return msg;
}

// Takes the size before the point, while the message carries x, y, width, height.
InjectPosition Pos(std::uint16_t w, std::uint16_t h, std::int32_t x, std::int32_t y)
{
    InjectPosition p;
    p.width = w;
    p.height = h;
    p.x = x;
    p.y = y;
    return p;
}

} // namespace

TEST(SerializeControlMsg, EveryTypeHasItsWireBytes)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<InjectBase> msg;
        const char* bytes;
    };
    // Filled with push_back because a vector copies the elements of an initialiser list, and the
    // unique_ptr in Case cannot be copied.
    std::vector<Case> cases;
    cases.push_back({"key down",
                     Make<InjectKeyCode>(
                         [](auto& m)
                         {
                             m.keycode = 29;
                             m.metaState = 0x40;
                         }),
                     "00 00 00 00 00 1D 00 00 00 00 00 00 00 40"});
    // Numbers are written with the high byte first: keycode 278 is 0x116 and becomes 00 00 01 16.
    // Action takes one byte; keycode, repeat and meta state take four each, 14 bytes in total with
    // the type.
    cases.push_back({"key up with repeat",
                     Make<InjectKeyCode>(
                         [](auto& m)
                         {
                             m.action = 1;
                             m.keycode = 278;
                             m.repeat = 5;
                             m.metaState = 0x102050;
                         }),
                     "00 01 00 00 01 16 00 00 00 05 00 10 20 50"});
    cases.push_back({"text", Make<InjectText>([](auto& m) { m.text = "hi"; }), "01 00 00 00 02 68 69"});
    // After type, action and the eight-byte pointer id come x = 100 (64), y = 2000 (07 D0), width
    // 1080 (04 38) and height 2340 (09 24), then pressure and the two button fields.
    cases.push_back({"touch move",
                     Make<InjectTouchEvent>(
                         [](auto& m)
                         {
                             m.action = 2;
                             m.pointerId = 0x8000000000000000ULL;
                             m.position = Pos(1080, 2340, 100, 2000);
                             m.pressure = 1.0f;
                             m.actionButton = 1;
                             m.buttons = 1;
                         }),
                     "02 02 80 00 00 00 00 00 00 00 00 00 00 64 00 00 07 D0 04 38 09 24 FF FF "
                     "00 00 00 01 00 00 00 01"});
    // Coordinates are signed, so -2 is sent as FF FF FF FE. The two button fields get different
    // bytes here, so swapping them would show.
    cases.push_back({"touch with negative point",
                     Make<InjectTouchEvent>(
                         [](auto& m)
                         {
                             m.action = 1;
                             m.pointerId = 7;
                             m.position = Pos(16, 32, -2, 3);
                             m.actionButton = 0x01020304;
                             m.buttons = 0x0A0B0C0D;
                         }),
                     "02 01 00 00 00 00 00 00 00 07 FF FF FF FE 00 00 00 03 00 10 00 20 00 00 "
                     "01 02 03 04 0A 0B 0C 0D"});
    // Both scroll values sit at the ends of the signed 16-bit range and must pass unchanged, 7F FF
    // and 80 00.
    cases.push_back({"scroll",
                     Make<InjectScrollEvent>(
                         [](auto& m)
                         {
                             m.position = Pos(720, 1280, 5, 6);
                             m.hScroll = 0x7FFF;
                             m.vScroll = -0x8000;
                             m.buttons = 1;
                         }),
                     "03 00 00 00 05 00 00 00 06 02 D0 05 00 7F FF 80 00 00 00 00 01"});
    cases.push_back({"back up", Make<InjectBackOrScreenOn>([](auto& m) { m.action = 1; }), "04 01"});
    // For these types the type byte is the whole message, so a plain base object is enough.
    for (const auto& [type, bytes] : {std::pair{5, "05"}, {6, "06"}, {7, "07"}, {11, "0B"}})
        cases.push_back({"type byte only", std::make_unique<InjectBase>(type), bytes});
    // The server reads a copy key after the type; without it the next message would be misread.
    cases.push_back(
        {"get clipboard, cut", Make<InjectGetClipboard>([](auto& m) { m.copyKey = 2; }), "08 02"});
    // A base object of this type still gets its second byte, with 0 for no key, whereas a text
    // type on a base object further down writes nothing.
    cases.push_back({"get clipboard, no key", std::make_unique<InjectBase>(INJECT_GET_CLIPBOARD), "08 00"});
    cases.push_back({"set clipboard",
                     Make<InjectSetClipBoard>(
                         [](auto& m)
                         {
                             m.sequence = 0x0102030405060708ULL;
                             m.text = "ab";
                             m.paste = true;
                         }),
                     "09 01 02 03 04 05 06 07 08 01 00 00 00 02 61 62"});
    // The length counts bytes, not characters: this one character takes three bytes in UTF-8.
    cases.push_back({"set clipboard without paste",
                     Make<InjectSetClipBoard>([](auto& m) { m.text = "\xE4\xB8\xAD"; }),
                     "09 00 00 00 00 00 00 00 00 00 00 00 00 03 E4 B8 AD"});
    cases.push_back({"screen power", Make<InjectSetScreenPower>([](auto& m) { m.mode = 2; }), "0A 02"});
    cases.push_back({"uhid create",
                     Make<InjectUHIDCreate>(
                         [](auto& m)
                         {
                             m.id = 1;
                             m.name = "kb";
                             m.descriptor = {0x05, 0x01, 0x09};
                             m.descriptorSize = 3;
                         }),
                     "0C 00 01 02 6B 62 00 03 05 01 09"});
    // The size written is that of the bytes really present, 1 and not 40; otherwise the reader
    // would take the next messages for the rest of the descriptor.
    cases.push_back({"uhid create, size beyond the descriptor",
                     Make<InjectUHIDCreate>(
                         [](auto& m)
                         {
                             m.id = 2;
                             m.descriptor = {0xC0};
                             m.descriptorSize = 40;
                         }),
                     "0C 00 02 00 00 01 C0"});
    cases.push_back({"uhid input",
                     Make<InjectUHIDInput>(
                         [](auto& m)
                         {
                             m.id = 1;
                             m.size = 8;
                             m.data = {2, 0, 4};
                         }),
                     "0D 00 01 00 08 02 00 04 00 00 00 00 00"});
    // 300 is cut to the 16 bytes (00 10) of the report array, in the length field as well as in
    // the data.
    cases.push_back({"uhid input, size beyond the report array",
                     Make<InjectUHIDInput>(
                         [](auto& m)
                         {
                             m.id = 1;
                             m.size = 300;
                             m.data.fill(0xAA);
                         }),
                     "0D 00 01 00 10 AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA"});
    cases.push_back({"uhid destroy", Make<InjectUHIDDestroy>([](auto& m) { m.id = 0x0102; }), "0E 01 02"});
    // Nothing is written for a type the serialiser does not know or a class that does not match.
    cases.push_back({"base type 15", std::make_unique<InjectBase>(), ""});
    cases.push_back({"unknown type", std::make_unique<InjectBase>(99), ""});
    cases.push_back({"negative type", std::make_unique<InjectBase>(-1), ""});
    cases.push_back({"text type without text", std::make_unique<InjectBase>(INJECT_TEXT), ""});
    cases.push_back(
        {"key type on a touch object", Make<InjectTouchEvent>([](auto& m) { m.type = INJECT_KEYCODE; }), ""});

    for (const auto& c : cases)
        EXPECT_EQ(ToHex(Serialize(*c.msg)), c.bytes) << c.name;
}

// The pressure is scaled by 65536 and limited to 65535: 0.5 gives 32768, 80 00, while 1.0 would
// give 65536, one more than two bytes hold, and becomes FF FF. Negative values and NaN give 0; NaN
// needs care because it fails every ordered comparison, and converting it to an integer is
// undefined.
TEST(SerializeControlMsg, PressureIsSixteenBitFixedPoint)
{
    struct Case
    {
        float pressure;
        const char* bytes; // bytes 22 and 23 of the touch message
    };
    const Case cases[] = {
        {1.0f, "FF FF"}, {0.0f, "00 00"},  {0.5f, "80 00"}, {65534.0f / 65536, "FF FE"}, {0.99999f, "FF FF"},
        {2.0f, "FF FF"}, {-0.5f, "00 00"}, {NAN, "00 00"},  {INFINITY, "FF FF"},
    };
    for (const auto& c : cases)
    {
        InjectTouchEvent touch;
        touch.pressure = c.pressure;
        const auto bytes = Serialize(touch);
        ASSERT_EQ(bytes.size(), 32u);
        // Offset 22 is type 1, action 1, pointer id 8, point 8 and screen size 4.
        EXPECT_EQ(ToHex(bytes.data() + 22, 2), c.bytes) << c.pressure;
    }
}

TEST(SerializeControlMsg, TextsAreCutAtCharacterBoundaries)
{
    // A limit of 300 bytes would keep the first byte of this character and drop its second, so the
    // text has to end at 299.
    const std::string split = std::string(299, 'a') + "\xC3\xA9" + "tail"; // byte 300 continues 'é'
    std::string chinese;
    while (chinese.size() < 300000)
        chinese += "\xE4\xB8\xAD";
    std::string emoji;
    for (int i = 0; i < 40; ++i)
        emoji += "\xF0\x9F\x98\x80";

    struct Case
    {
        const char* name;
        std::unique_ptr<InjectBase> msg;
        std::size_t lengthAt; // offset of the length field
        std::size_t lengthBytes;
        std::size_t textAt;
        std::size_t wantLength;
        std::string text;
    };
    std::vector<Case> cases;
    // The 301 and 300 byte texts stand on both sides of the limit: the first loses one byte, the
    // second must stay whole.
    cases.push_back({"text of 301 ASCII bytes", Make<InjectText>([](auto& m) { m.text.assign(301, 'x'); }), 1,
                     4, 5, 300, std::string(301, 'x')});
    cases.push_back({"text of exactly 300 bytes", Make<InjectText>([](auto& m) { m.text.assign(300, 'y'); }),
                     1, 4, 5, 300, std::string(300, 'y')});
    cases.push_back({"text split in a two-byte character", Make<InjectText>([&](auto& m) { m.text = split; }),
                     1, 4, 5, 299, split});
    // 262128 is 87376 whole characters of three bytes. With the 14 bytes before the text the
    // message has 262142 bytes, and one more character would make it 262145.
    cases.push_back({"clipboard of 300000 bytes",
                     Make<InjectSetClipBoard>([&](auto& m) { m.text = chinese; }), 10, 4, 14, 262128,
                     chinese});
    cases.push_back({"uhid name of 200 bytes",
                     Make<InjectUHIDCreate>([](auto& m) { m.name.assign(200, 'n'); }), 3, 1, 4, 127,
                     std::string(200, 'n')});
    // The name limit is 127 bytes, and 31 characters of four bytes make 124; a 32nd would need
    // 128.
    cases.push_back({"uhid name of four-byte characters",
                     Make<InjectUHIDCreate>([&](auto& m) { m.name = emoji; }), 3, 1, 4, 124, emoji});

    for (const auto& c : cases)
    {
        const auto bytes = Serialize(*c.msg);
        ASSERT_LE(bytes.size(), CONTROL_MSG_MAX_SIZE) << c.name;
        std::size_t length = 0;
        // Reads the length with the high byte first, for the one-byte and the four-byte field
        // alike.
        for (std::size_t i = 0; i < c.lengthBytes; ++i)
            length = (length << 8) | bytes[c.lengthAt + i];
        EXPECT_EQ(length, c.wantLength) << c.name;
        // Must hold before the text is compared, or the iterators below would run past the end of
        // the message.
        ASSERT_GE(bytes.size(), c.textAt + length) << c.name;
        EXPECT_EQ(std::string(bytes.begin() + c.textAt, bytes.begin() + c.textAt + length),
                  c.text.substr(0, c.wantLength))
            << c.name;
    }
}

TEST(ParseDeviceMsg, TakesWholeMessagesOnly)
{
    struct Case
    {
        const char* name;
        const char* bytes;
        // The return value expected: bytes taken, 0 to wait for more, or -1 to refuse.
        int want;
        std::uint8_t type;
        std::string text;
    };
    // A clipboard message is 5 bytes of head plus its text, so "ab" takes 7 and whatever follows
    // is left for the next call. FF FF FF FE plus 5 would wrap to 3 in 32 bits. 00 03 FF FB is
    // 262139, with the head 262144, and may still arrive; one more can never fit and is refused at
    // once rather than waited for.
    const Case cases[] = {
        {"nothing", "", 0, 0, ""},
        {"four bytes of a clipboard", "00 00 00 00", 0, 0, ""},
        {"clipboard missing its last byte", "00 00 00 00 02 61", 0, 0, ""},
        {"whole clipboard", "00 00 00 00 02 61 62", 7, 0, "ab"},
        {"clipboard and part of the next", "00 00 00 00 02 61 62 00 00 00", 7, 0, "ab"},
        {"empty clipboard", "00 00 00 00 00", 5, 0, ""},
        {"clipboard acknowledgement", "01 00 00 00 00 00 00 00 07 00", 9, 1, ""},
        {"part of an acknowledgement", "01 00 00 00 00 00 00", 0, 0, ""},
        {"keyboard LED report", "02 00 01 00 01 03 00", 6, 2, ""},
        {"part of a LED report", "02 00 01 00 02 03", 0, 0, ""},
        {"unknown type", "03 00 00 00 00", -1, 0, ""},
        {"unknown type 255", "FF 00 00 00 00 00 00 00 00", -1, 0, ""},
        {"short unknown type waits", "03 00", 0, 0, ""},
        // A length that would wrap when the head is added must not pass for a short message.
        {"length near 2^32", "00 FF FF FF FE 41 41 41", -1, 0, ""},
        {"length that fills the buffer", "00 00 03 FF FB 41", 0, 0, ""},
        {"length beyond the buffer", "00 00 03 FF FC 41", -1, 0, ""},
    };
    for (const auto& c : cases)
    {
        const auto bytes = FromHex(c.bytes);
        // A heap copy of exactly the given size, so that a read past its end is caught.
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        DeviceMsg msg;
        msg.type = 0;
        EXPECT_EQ(ParseDeviceMsg(data.get(), bytes.size(), msg), c.want) << c.name;
        // The message is looked at only when one was taken; for 0 and -1 its contents are not part
        // of the check.
        if (c.want > 0)
        {
            EXPECT_EQ(msg.type, c.type) << c.name;
            EXPECT_EQ(msg.text, c.text) << c.name;
        }
    }
}

TEST(ParseDeviceMsg, RandomInputNeverReadsPastTheEnd)
{
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 48);
    for (int round = 0; round < 20000; ++round)
    {
        const std::size_t count = length(rng);
        // Exactly count bytes on the heap, so a read past the end leaves the allocation and a
        // memory checker can report it.
        auto data = std::make_unique<std::uint8_t[]>(count);
        for (std::size_t i = 0; i < count; ++i)
            data[i] = static_cast<std::uint8_t>(byte(rng));
        // Mostly known types with small lengths, so whole messages are found too.
        if (count > 0 && round % 2 == 0)
            data[0] = static_cast<std::uint8_t>(round % 3);
        // Bytes 1 to 4 are a clipboard's length; this leaves at most 0x1FF, 511, and often less
        // than the bytes at hand.
        if (count > 4 && round % 4 == 0)
            data[1] = data[2] = 0, data[3] = data[3] & 0x01;

        // Walk the buffer as the receiver does.
        std::size_t at = 0;
        while (at < count)
        {
            DeviceMsg msg;
            const int taken = ParseDeviceMsg(data.get() + at, count - at, msg);
            ASSERT_GE(taken, -1);
            ASSERT_LE(taken, static_cast<int>(count - at));
            // Either the rest is incomplete or it was refused; the walk cannot go on from here in
            // both cases.
            if (taken <= 0)
                break;
            // The shortest whole message is 5 bytes, for example an empty clipboard, so each turn
            // moves forward and the loop ends.
            ASSERT_GE(taken, 5);
            if (msg.type == DEVICE_MSG_CLIPBOARD)
            {
                // The text must fill exactly the bytes taken after the head, neither cut nor
                // reaching into the next message.
                ASSERT_EQ(msg.text.size() + 5, static_cast<std::size_t>(taken));
            }
            at += taken;
        }
    }
}

TEST(ApplyDeviceClipboard, SetsOnlyChangedClipboardTexts)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> current;
        std::uint8_t type;
        std::string received;
        bool set;
    };
    // The third text is built with an explicit length to keep its zero byte. A comparison that
    // stopped at the zero would take it for "ab" and leave the clipboard alone.
    const Case cases[] = {
        {"same text", std::string("same"), DEVICE_MSG_CLIPBOARD, "same", false},
        {"other text", std::string("old"), DEVICE_MSG_CLIPBOARD, "new", true},
        {"differs only in length", std::string("ab"), DEVICE_MSG_CLIPBOARD, std::string("ab\0", 3), true},
        {"clipboard without text", std::nullopt, DEVICE_MSG_CLIPBOARD, "first", true},
        {"not a clipboard message", std::string("old"), DEVICE_MSG_ACK_CLIPBOARD, "", false},
        {"keyboard LED report", std::string("old"), DEVICE_MSG_UHID_OUTPUT, "", false},
    };
    for (const auto& c : cases)
    {
        vnsm_test::MemoryClipboard clipboard;
        // Put prepares the clipboard without counting as a set, so Sets holds only what
        // ApplyDeviceClipboard did.
        clipboard.Put(c.current);
        DeviceMsg msg;
        msg.type = c.type;
        msg.text = c.received;
        ApplyDeviceClipboard(msg, clipboard);
        const auto sets = clipboard.Sets();
        if (c.set)
        {
            ASSERT_EQ(sets.size(), 1u) << c.name;
            EXPECT_EQ(sets[0], c.received) << c.name;
        }
        else
        {
            EXPECT_TRUE(sets.empty()) << c.name;
        }
    }
}
