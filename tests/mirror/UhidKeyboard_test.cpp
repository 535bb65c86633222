/*
 * Checks how key presses turn into eight-byte keyboard reports and into the control messages that
 * carry them. One test drives BuildReport with rows of key steps and compares the bytes; others go
 * through Create and OnKey and inspect what arrives in a queue. A report depends on the modifiers
 * shown by a key state table as well as on the keys pressed so far, so a test sets the table
 * before it passes on the key. The last test calls Create on one thread while another sends keys.
 */
#include "mirror/android/UhidKeyboard.h"

#include "mirror/android/ControlMsgCodec.h"
#include "platform/win/VirtualKeys.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Android;
using vnsm_test::ToHex;

namespace
{

struct Step
{
    int vk;
    bool pressed;
    const char* report; // "" when no report is to be sent
};

// The buffer starts at the largest message size and is then cut to the count the serializer
// returns, so the hex text covers exactly the bytes written and a stray or lacking byte fails the
// comparison.
std::string Wire(const InjectBase& msg)
{
    std::vector<std::uint8_t> buf(CONTROL_MSG_MAX_SIZE);
    buf.resize(SerializeControlMsg(msg, buf.data()));
    return ToHex(buf);
}

} // namespace

TEST(UhidKeyboard, ReportsFollowKeySequences)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const char* none = "";
    // Byte 0 holds the modifier bits and bytes 2 to 7 the pressed keys in ascending order, so B
    // then A gives 04 05. When G makes seven keys, all six slots read 01; releasing D leaves A, B,
    // C, E, F and G, and the list returns as 04 05 06 08 09 0A. The keys pressed before and during
    // the rollover must therefore stay known.
    const Case cases[] = {
        {"press and release A",
         {{'A', true, "00 00 04 00 00 00 00 00"}, {'A', false, "00 00 00 00 00 00 00 00"}}},
        {"held keys are listed by usage, not by press order",
         {{'B', true, "00 00 05 00 00 00 00 00"}, {'A', true, "00 00 04 05 00 00 00 00"}}},
        {"a seventh key rolls over",
         {{'A', true, "00 00 04 00 00 00 00 00"},
          {'B', true, "00 00 04 05 00 00 00 00"},
          {'C', true, "00 00 04 05 06 00 00 00"},
          {'D', true, "00 00 04 05 06 07 00 00"},
          {'E', true, "00 00 04 05 06 07 08 00"},
          {'F', true, "00 00 04 05 06 07 08 09"},
          {'G', true, "00 00 01 01 01 01 01 01"},
          {'D', false, "00 00 04 05 06 08 09 0A"}}},
        {"shift is a modifier bit, never a key byte",
         {{VK_SHIFT, true, "02 00 00 00 00 00 00 00"},
          {'A', true, "02 00 04 00 00 00 00 00"},
          {VK_SHIFT, false, "00 00 04 00 00 00 00 00"}}},
        {"alt does not type an 'a'", {{VK_MENU, true, "04 00 00 00 00 00 00 00"}}},
        {"left control and left windows key",
         {{VK_LCONTROL, true, "01 00 00 00 00 00 00 00"}, {VK_LWIN, true, "09 00 00 00 00 00 00 00"}}},
        {"backslash", {{VK_OEM_5, true, "00 00 31 00 00 00 00 00"}}},
        {"digits and punctuation",
         {{'1', true, "00 00 1E 00 00 00 00 00"},
          {'0', true, "00 00 1E 27 00 00 00 00"},
          {VK_OEM_2, true, "00 00 1E 27 38 00 00 00"}}},
        {"caps lock and F12",
         {{VK_CAPITAL, true, "00 00 39 00 00 00 00 00"}, {VK_F12, true, "00 00 39 45 00 00 00 00"}}},
        {"keypad digits",
         {{VK_NUMPAD1, true, "00 00 59 00 00 00 00 00"}, {VK_NUMPAD0, true, "00 00 59 62 00 00 00 00"}}},
        {"keypad operators",
         {{VK_DIVIDE, true, "00 00 54 00 00 00 00 00"},
          {VK_MULTIPLY, true, "00 00 54 55 00 00 00 00"},
          {VK_SUBTRACT, true, "00 00 54 55 56 00 00 00"},
          {VK_ADD, true, "00 00 54 55 56 57 00 00"},
          {VK_DECIMAL, true, "00 00 54 55 56 57 63 00"}}},
        {"navigation keys",
         {{VK_RIGHT, true, "00 00 4F 00 00 00 00 00"}, {VK_NUMLOCK, true, "00 00 4F 53 00 00 00 00"}}},
        {"a key the keyboard lacks changes nothing",
         {{0xFF, true, none}, {'A', true, "00 00 04 00 00 00 00 00"}, {0xFF, false, none}}},
        {"a usage above 101 is held but not listed",
         {{'A', true, "00 00 04 00 00 00 00 00"}, {25, true, "00 00 04 00 00 00 00 00"}}},
    };
    for (const auto& c : cases)
    {
        // Each row gets its own table and keyboard, since keys left down at the end of one row
        // would show up in the next. The table comes first because the keyboard must see later
        // changes to it and so may not outlive it.
        vnsm_test::KeyStateTable keys;
        UhidKeyboard keyboard(keys);
        for (const auto& step : c.steps)
        {
            // The key state already shows the key that is being pressed, as on the PC.
            if (step.pressed)
                keys.down.insert(step.vk);
            else
                keys.down.erase(step.vk);
            if (step.vk == VK_LSHIFT || step.vk == VK_RSHIFT)
                step.pressed ? (void)keys.down.insert(VK_SHIFT) : (void)keys.down.erase(VK_SHIFT);
            // A sided key also sets the generic code, so VK_LCONTROL puts VK_CONTROL in the table
            // too. The casts to void are needed because insert and erase return different types,
            // which the conditional operator could not combine.
            if (step.vk == VK_LCONTROL || step.vk == VK_RCONTROL)
                step.pressed ? (void)keys.down.insert(VK_CONTROL) : (void)keys.down.erase(VK_CONTROL);
            UhidKeyboard::Report report;
            const bool built = keyboard.BuildReport(step.vk, step.pressed, report);
            // A false return becomes the empty string, so one comparison covers both the bytes and
            // the steps for which no report may be sent.
            EXPECT_EQ(built ? ToHex(report.data(), report.size()) : "", step.report)
                << c.name << ", key " << step.vk << (step.pressed ? " down" : " up");
        }
    }
}

// Key 25 alone does produce a report in the table above; with Control down the same key must yield
// none.
TEST(UhidKeyboard, HighUsageWithModifierSendsNoReport)
{
    vnsm_test::KeyStateTable keys;
    keys.down = {VK_CONTROL};
    UhidKeyboard keyboard(keys);
    UhidKeyboard::Report report;
    EXPECT_FALSE(keyboard.BuildReport(25, true, report));
    // Only the table changes here, no Control release is passed in, yet the next report must start
    // with 00.
    keys.down.clear();
    ASSERT_TRUE(keyboard.BuildReport('Z', true, report));
    EXPECT_EQ(ToHex(report.data(), report.size()), "00 00 1D 00 00 00 00 00");
}

TEST(UhidKeyboard, CreateAndKeysQueueUhidMessages)
{
    vnsm_test::KeyStateTable keys;
    vnsm_test::RecordingControlQueue queue;
    UhidKeyboard keyboard(keys);

    ASSERT_TRUE(keyboard.Create(&queue));
    keys.down = {'A'};
    keyboard.OnKey('A', true, false);
    keyboard.OnKey('A', true, true); // an auto-repeat is skipped
    keys.down.clear();
    keyboard.OnKey('A', false, false);

    const std::string descriptor = ToHex(UhidKeyboard::ReportDescriptor());
    // Fatal on a mismatch, because the lines below index the first three messages.
    ASSERT_EQ(queue.messages.size(), 3u);
    // The two bytes before the descriptor are its length, high byte first: 00 3F is 63. The input
    // messages below carry 00 08 in the same way, followed by the eight report bytes.
    EXPECT_EQ(Wire(*queue.messages[0]), "0C 00 01 00 00 3F " + descriptor);
    EXPECT_EQ(Wire(*queue.messages[1]), "0D 00 01 00 08 00 00 04 00 00 00 00 00");
    EXPECT_EQ(Wire(*queue.messages[2]), "0D 00 01 00 08 00 00 00 00 00 00 00 00");

    // A refusing queue: the keyboard deletes what was not taken (the leak check would see it).
    queue.refuse = true;
    EXPECT_FALSE(keyboard.Create(&queue));
    keyboard.OnKey('B', true, false);
    EXPECT_EQ(queue.messages.size(), 3u);
}

// The receiver reads reports by this descriptor, so a change to it must go together with a change
// to the layout BuildReport produces.
TEST(UhidKeyboard, DescriptorIsTheBootKeyboardWithLeds)
{
    EXPECT_EQ(ToHex(UhidKeyboard::ReportDescriptor()),
              "05 01 09 06 A1 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 75 08 95 01 81 01 "
              "05 08 19 01 29 05 75 01 95 05 91 02 75 03 95 01 91 01 05 07 19 00 29 65 15 00 25 65 "
              "75 08 95 06 81 00 C0");
}

// Create runs on the thread that starts the stream while the UI thread may already send keys;
// under ThreadSanitizer this shows any unguarded sharing of the queue pointer.
TEST(UhidKeyboard, KeysWhileTheStreamStartsAreSafe)
{
    vnsm_test::KeyStateTable keys;
    // PushMsg is called from both threads, hence the lock. Wrapping the raw pointer in a
    // unique_ptr takes ownership, which the true return tells the caller. Release messages join
    // the same list, so its last entry is the latest message of either kind.
    struct LockedQueue : Android::IControlMsgQueue
    {
        std::mutex lock;
        std::vector<std::unique_ptr<InjectBase>> messages;
        bool PushMsg(InjectBase* msg) override
        {
            std::lock_guard guard(lock);
            messages.emplace_back(msg);
            return true;
        }
        bool PushReleaseMsg(InjectBase* msg) override { return PushMsg(msg); }
    } queue;
    UhidKeyboard keyboard(keys);
    std::atomic<bool> started{false};
    std::thread starter(
        [&]
        {
            started = true;
            keyboard.Create(&queue);
        });
    // Waits until the starter thread really runs; otherwise all 200 keys could be sent before
    // Create begins and the two would not overlap.
    while (!started)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i)
        keyboard.OnKey(VK_SPACE, i % 2 == 0, false);
    starter.join();
    // Sent after the join, so at least one key follows a finished Create even if the loop ended
    // before the queue was known.
    keyboard.OnKey(VK_SPACE, false, false);
    std::lock_guard guard(queue.lock);
    ASSERT_FALSE(queue.messages.empty());
    EXPECT_EQ(queue.messages.back()->type, INJECT_UHID_INPUT) << "keys reach the queue once it is known";
}
