/*
 * Drives window input (touches, wheel, keys, the shortcuts for the clipboard) through
 * PcToAndroidMsg and checks which control messages come out, in which order. Each Rig wires the
 * input object to a recording queue, a key state table and an in-memory clipboard, so a test sets
 * the key state first, then calls the handlers, then compares the queued messages as short texts.
 * Setting the queue to refuse stands for a full queue and shows what is dropped and what still has
 * to get through. The last test adds a video size, to which points are scaled.
 */
#include "mirror/android/PcToAndroidMsg.h"

#include "mirror/android/ControlMsgCodec.h"
#include "platform/win/VirtualKeys.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace Android;

namespace
{

// A short readable form of each queued message; the wire bytes are pinned by the codec tests.
std::string Describe(const InjectBase& msg)
{
    // The number after each letter is one field: "touch a0 10,20 1080x2340 p1 b1" is action 0 at
    // 10,20 in a 1080x2340 picture, pressure 1, buttons 1. A key's meta state is printed in hex,
    // so m2000 means 0x2000, while the other numbers are decimal.
    std::ostringstream out;
    // A message of a class not listed here falls through to "type N", so an unexpected message
    // shows up in a failed comparison instead of vanishing.
    if (auto* m = dynamic_cast<const InjectKeyCode*>(&msg))
        out << "key a" << int(m->action) << " k" << m->keycode << " r" << m->repeat << " m" << std::hex
            << m->metaState;
    else if (auto* m = dynamic_cast<const InjectTouchEvent*>(&msg))
        out << "touch a" << int(m->action) << " " << m->position.x << "," << m->position.y << " "
            << m->position.width << "x" << m->position.height << " p" << m->pressure << " b" << m->buttons;
    else if (auto* m = dynamic_cast<const InjectScrollEvent*>(&msg))
        out << "scroll " << m->position.x << "," << m->position.y << " " << m->position.width << "x"
            << m->position.height << " h" << m->hScroll << " v" << m->vScroll << " b" << m->buttons;
    else if (auto* m = dynamic_cast<const InjectBackOrScreenOn*>(&msg))
        out << "back a" << int(m->action);
    else if (auto* m = dynamic_cast<const InjectSetClipBoard*>(&msg))
        out << "clipboard '" << m->text << "' paste" << m->paste << " s" << m->sequence;
    else if (auto* m = dynamic_cast<const InjectUHIDInput*>(&msg))
        out << "uhid " << vnsm_test::ToHex(m->data.data(), m->size);
    else
        out << "type " << msg.type;
    return out.str();
}

struct Rig
{
    // The keyboard object exists either way, but the input gets a pointer to it only when uhid is
    // true; with nullptr, keys go out as key code messages.
    explicit Rig(bool uhid) : keyboard(keys), input(queue, uhid ? &keyboard : nullptr, keys, clipboard)
    {
        if (uhid)
        {
            // Whatever Create queues is thrown away, so that a case lists only the messages its
            // own input caused.
            keyboard.Create(&queue);
            queue.messages.clear();
        }
    }

    // Returns the texts of everything queued since the last call and empties the queue, so the
    // texts have to be made before the clear.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        for (const auto& m : queue.messages)
            out.push_back(Describe(*m));
        queue.messages.clear();
        return out;
    }

    // Members are built in this order and destroyed in reverse. The input is wired to the ones
    // above it, so it stays last.
    vnsm_test::KeyStateTable keys;
    vnsm_test::MemoryClipboard clipboard;
    vnsm_test::RecordingControlQueue queue;
    UhidKeyboard keyboard;
    PcToAndroidMsg input;
};

using Steps = std::function<void(Rig&)>;

} // namespace

// The expected list is compared whole and in order, so an extra message fails a case just as a
// missing one does.
TEST(PcToAndroidMsg, InputBecomesMessageSequences)
{
    struct Case
    {
        const char* name;
        bool uhid;
        Steps steps;
        std::vector<std::string> want;
    };
    // The right click case gives a point outside its 10x10 window and still expects a back press
    // and release from the single call: the point plays no part there.
    const Case cases[] = {
        {"click and drag",
         false,
         [](Rig& r)
         {
             r.input.OnTouchDown(1, 10, 20, 1080, 2340);
             r.input.OnTouchMove(1, 11, 22, 1080, 2340);
             // The release comes with button argument 0, yet its message still carries b1, with
             // the pressure down to 0.
             r.input.OnTouchUp(0, 12, 24, 1080, 2340);
         },
         {"touch a0 10,20 1080x2340 p1 b1", "touch a2 11,22 1080x2340 p1 b1",
          "touch a1 12,24 1080x2340 p0 b1"}},
        {"hover sends nothing",
         false,
         [](Rig& r)
         {
             // Moves count only between a down and its up. This one and the last one fall outside
             // and leave no message.
             r.input.OnTouchMove(0, 5, 5, 100, 100);
             r.input.OnTouchDown(1, 5, 5, 100, 100);
             r.input.OnTouchUp(0, 6, 6, 100, 100);
             r.input.OnTouchMove(0, 7, 7, 100, 100);
         },
         {"touch a0 5,5 100x100 p1 b1", "touch a1 6,6 100x100 p0 b1"}},
        {"wheel down, up, and while held",
         false,
         [](Rig& r)
         {
             // Only the sign of the wheel delta matters: -120 and -240 both give -32768, and 120
             // gives 32767. A delta of 0 goes the same way as a negative one.
             r.input.OnScroll(0, -120, 1, 2, 30, 40);
             r.input.OnScroll(0, 120, 1, 2, 30, 40);
             r.input.OnTouchDown(1, 1, 2, 30, 40);
             r.input.OnScroll(1, -240, 1, 2, 30, 40);
             r.input.OnTouchUp(0, 1, 2, 30, 40);
             r.input.OnScroll(0, 0, 1, 2, 30, 40);
         },
         {"scroll 1,2 30x40 h0 v-32768 b0", "scroll 1,2 30x40 h0 v32767 b0", "touch a0 1,2 30x40 p1 b1",
          "scroll 1,2 30x40 h0 v-32768 b1", "touch a1 1,2 30x40 p0 b1", "scroll 1,2 30x40 h0 v-32768 b0"}},
        {"right click is back wherever it is",
         false,
         [](Rig& r) { r.input.OnBack(2, 999, -5, 10, 10); },
         {"back a0", "back a1"}},
        {"ctrl+C copies",
         false,
         [](Rig& r)
         {
             // The shortcut replaces the letter's own key code: 278 goes out instead of 31, and
             // with meta state 0 although control is down.
             r.keys.down = {VK_CONTROL, 'C'};
             r.input.OnKeyDown('C', 1, 0);
             r.input.OnKeyUp('C', 1, 0);
         },
         {"key a0 k278 r0 m0", "key a1 k278 r0 m0"}},
        {"ctrl+X cuts",
         false,
         [](Rig& r)
         {
             r.keys.down = {VK_CONTROL};
             r.input.OnKeyDown('X', 1, 0);
             r.input.OnKeyUp('X', 1, 0);
         },
         {"key a0 k277 r0 m0", "key a1 k277 r0 m0"}},
        {"ctrl+V pastes, its release goes on as a key",
         false,
         [](Rig& r)
         {
             r.clipboard.Put("from pc");
             r.keys.down = {VK_CONTROL};
             // The press becomes a clipboard message with the paste flag set, and no key press is
             // sent. The release is not held back and goes out as plain key 50 with the control
             // bit.
             r.input.OnKeyDown('V', 1, 0);
             r.input.OnKeyUp('V', 1, 0);
         },
         {"clipboard 'from pc' paste1 s0", "key a1 k50 r0 m2000"}},
        {"ctrl+V with an empty clipboard",
         false,
         [](Rig& r)
         {
             r.clipboard.Put("");
             r.keys.down = {VK_CONTROL};
             r.input.OnKeyDown('V', 1, 0);
         },
         {}},
        {"held ctrl+C repeating goes as a key",
         false,
         [](Rig& r)
         {
             // A repeat count of 2 is no longer a first press, so the shortcut does not apply: C
             // goes out as key 31 with repeat 2 - 1 = 1 and the control bit.
             r.keys.down = {VK_CONTROL};
             r.input.OnKeyDown('C', 2, 0);
         },
         {"key a0 k31 r1 m2000"}},
        {"repeat count becomes repeat",
         false,
         [](Rig& r) { r.input.OnKeyDown('A', 3, 0); },
         {"key a0 k29 r2 m0"}},
        {"meta state",
         false,
         [](Rig& r)
         {
             // Each of the three keys adds its own bits: 0x100050 is 0x100000 + 0x40 + 0x10. Caps
             // lock is read from its toggled state, not from being held.
             r.keys.down = {VK_SHIFT, VK_MENU};
             r.keys.toggled = {VK_CAPITAL};
             r.input.OnKeyDown('A', 1, 0);
             r.input.OnKeyUp('A', 1, 0);
         },
         {"key a0 k29 r0 m100050", "key a1 k29 r0 m100050"}},
        {"keypad with num lock off",
         false,
         [](Rig& r)
         {
             // Without num lock the keypad acts as navigation keys. The 5 has no such meaning and
             // sends nothing, so three presses give two messages.
             r.input.OnKeyDown(VK_NUMPAD5, 1, 0);
             r.input.OnKeyDown(VK_NUMPAD8, 1, 0);
             r.input.OnKeyDown(VK_DECIMAL, 1, 0);
         },
         {"key a0 k19 r0 m0", "key a0 k112 r0 m0"}},
        {"keypad with num lock on",
         false,
         [](Rig& r)
         {
             r.keys.toggled = {VK_NUMLOCK};
             r.input.OnKeyDown(VK_NUMPAD5, 1, 0);
             r.input.OnKeyDown(VK_DECIMAL, 1, 0);
         },
         {"key a0 k12 r0 m0", "key a0 k56 r0 m0"}},
        {"keys without a key code",
         false,
         [](Rig& r)
         {
             r.input.OnKeyDown(VK_CONTROL, 1, 0);
             r.input.OnKeyDown(VK_F1, 1, 0);
             r.input.OnReserved('a', 1, 0);
         },
         {}},
        {"uhid keyboard takes the keys",
         true,
         [](Rig& r)
         {
             r.keys.down = {'A'};
             r.input.OnKeyDown('A', 1, 0);
             // The repeated press adds no report: three calls give two reports, one with A (usage
             // 04) down and one with no key down.
             r.input.OnKeyDown('A', 3, 0);
             r.keys.down = {};
             r.input.OnKeyUp('A', 1, 0);
         },
         {"uhid 00 00 04 00 00 00 00 00", "uhid 00 00 00 00 00 00 00 00"}},
        {"uhid keyboard leaves copy to the shortcut",
         true,
         [](Rig& r)
         {
             // Even with the uhid keyboard in use, the copy shortcut goes out as key code messages
             // and no report is sent.
             r.keys.down = {VK_CONTROL};
             r.input.OnKeyDown('C', 1, 0);
             r.input.OnKeyUp('C', 1, 0);
         },
         {"key a0 k278 r0 m0", "key a1 k278 r0 m0"}},
    };
    for (const auto& c : cases)
    {
        // A fresh rig for each case keeps a held button or key from reaching the next one.
        Rig rig(c.uhid);
        c.steps(rig);
        EXPECT_EQ(rig.Take(), c.want) << c.name;
    }
}

TEST(PcToAndroidMsg, KeyTable)
{
    struct Case
    {
        int vk;
        std::int32_t keycode; // -1: no key code
    };
    // The keypad rows hold for num lock off, which is how the rig starts. Entries are virtual
    // keys, not characters: the slash key is VK_OEM_2, so the character '/' has no key code.
    const Case cases[] = {
        {VK_BACK, 67},      {VK_TAB, 61},       {VK_RETURN, 66},
        {VK_SHIFT, 59},     {VK_CAPITAL, 115},  {VK_ESCAPE, 111},
        {VK_SPACE, 62},     {VK_PRIOR, 92},     {VK_NEXT, 93},
        {VK_END, 123},      {VK_HOME, 122},     {VK_LEFT, 21},
        {VK_UP, 19},        {VK_RIGHT, 22},     {VK_DOWN, 20},
        {VK_DELETE, 112},   {'0', 7},           {'9', 16},
        {'A', 29},          {'Z', 54},          {VK_MULTIPLY, 155},
        {VK_ADD, 157},      {VK_SEPARATOR, 66}, {VK_SUBTRACT, 156},
        {VK_DIVIDE, 76},    {VK_OEM_1, 74},     {VK_OEM_PLUS, 70},
        {VK_OEM_COMMA, 55}, {VK_OEM_MINUS, 69}, {VK_OEM_PERIOD, 56},
        {VK_OEM_2, 76},     {VK_OEM_3, 68},     {VK_OEM_4, 71},
        {VK_OEM_5, 73},     {VK_OEM_6, 72},     {VK_OEM_7, 75},
        {VK_NUMPAD0, 124},  {VK_NUMPAD1, 123},  {VK_NUMPAD2, 20},
        {VK_NUMPAD3, 93},   {VK_NUMPAD4, 21},   {VK_NUMPAD5, -1},
        {VK_NUMPAD6, 22},   {VK_NUMPAD7, 122},  {VK_NUMPAD9, 92},
        {VK_CONTROL, -1},   {VK_MENU, -1},      {VK_LWIN, -1},
        {VK_F1, -1},        {'/', -1},          {0, -1},
    };
    Rig rig(false);
    for (const auto& c : cases)
    {
        std::int32_t keycode = -1;
        const bool known = rig.input.VkToKeycode(c.vk, keycode);
        EXPECT_EQ(known, c.keycode >= 0) << c.vk;
        // The key code is compared only when the lookup succeeded; after a failed one the output
        // value is left unchecked.
        if (known)
        {
            EXPECT_EQ(keycode, c.keycode) << c.vk;
        }
    }
}

TEST(PcToAndroidMsg, RefusedMessagesAreDropped)
{
    Rig rig(false);
    rig.queue.refuse = true;
    // The text must not be empty, since ctrl+V with an empty clipboard sends nothing and there
    // would be no message to refuse.
    rig.clipboard.Put("x");
    rig.keys.down = {VK_CONTROL};
    // Every path deletes what the queue did not take; the leak check sees a miss.
    rig.input.OnBack(0, 0, 0, 1, 1);
    rig.input.OnTouchDown(0, 0, 0, 1, 1);
    rig.input.OnTouchMove(0, 0, 0, 1, 1);
    // The down before it was refused, so this up must not be forced through as the release of a
    // sent press would be.
    rig.input.OnTouchUp(0, 0, 0, 1, 1);
    rig.input.OnScroll(0, 1, 0, 0, 1, 1);
    // With control down, V takes the paste path, C the copy shortcut and A the ordinary key path,
    // so each is refused once.
    rig.input.OnKeyDown('V', 1, 0);
    rig.input.OnKeyDown('C', 1, 0);
    rig.input.OnKeyDown('A', 1, 0);
    EXPECT_TRUE(rig.queue.messages.empty());
}

// A full queue may drop a press, but never the release of a press that went out: the finger
// (or key) would stay down on the phone.
TEST(PcToAndroidMsg, ReleaseOfAPressThatWentOutIsNeverDropped)
{
    struct Case
    {
        const char* name;
        bool uhid;
        bool pressTaken; // the queue still had room for the press
        Steps steps;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"touch up after a sent down",
         false,
         true,
         [](Rig& r)
         {
             // This move meets the full queue and is lost, so the expected list goes straight from
             // the down to the up.
             r.input.OnTouchMove(0, 3, 4, 10, 20);
             r.input.OnTouchUp(0, 3, 4, 10, 20);
         },
         {"touch a0 1,2 10x20 p1 b1", "touch a1 3,4 10x20 p0 b1"}},
        {"no up for a down that was dropped",
         false,
         false,
         [](Rig& r) { r.input.OnTouchUp(0, 3, 4, 10, 20); },
         {}},
        {"uhid key release after a sent press",
         true,
         true,
         [](Rig& r)
         {
             r.keys.down.clear();
             r.input.OnKeyUp('A', 1, 0);
         },
         {"uhid 00 00 04 00 00 00 00 00", "uhid 00 00 00 00 00 00 00 00"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(c.uhid);
        // Set before the press, so that the press itself is either taken or dropped.
        rig.queue.refuse = !c.pressTaken;
        if (c.uhid)
        {
            rig.keys.down = {'A'};
            rig.input.OnKeyDown('A', 1, 0);
        }
        else
            rig.input.OnTouchDown(0, 1, 2, 10, 20);
        rig.queue.refuse = true; // the queue is full from here on
        c.steps(rig);
        // The press is still in the queue, so a case expects it in front of the release.
        EXPECT_EQ(rig.Take(), c.want);
    }
}

// The phone drops touches and scrolls that carry another size than the picture it sends; the
// window's point is scaled to that size, whatever size the window gave.
TEST(PcToAndroidMsg, PointsGoAtTheSizeOfThePictureThePhoneSends)
{
    Rig rig(false);
    VideoSize size;
    // The input keeps the pointer: the later Set calls on size take effect without passing it
    // again.
    rig.input.SetVideoSize(&size);
    rig.input.OnTouchDown(0, 50, 60, 100, 200); // no size known yet: as given
    size.Set(1080, 2400);
    // Scaled from the window to the picture: 50 * 1080 / 100 = 540 and 60 * 2400 / 200 = 720.
    rig.input.OnTouchMove(0, 50, 60, 100, 200);
    rig.input.OnTouchUp(0, 1079, 2399, 1080, 2400);
    size.Set(2400, 1080); // the phone turned
    // The new size applies at once, to scrolls as well: 100 * 2400 / 200 = 1200 and 50 * 1080 /
    // 100 = 540.
    rig.input.OnScroll(0, -120, 100, 50, 200, 100);
    EXPECT_EQ(rig.Take(),
              (std::vector<std::string>{"touch a0 50,60 100x200 p1 b1", "touch a2 540,720 1080x2400 p1 b1",
                                        "touch a1 1079,2399 1080x2400 p0 b1",
                                        "scroll 1200,540 2400x1080 h0 v-32768 b0"}));
}
