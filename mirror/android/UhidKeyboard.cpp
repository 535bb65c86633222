#include "mirror/android/UhidKeyboard.h"

#include "platform/win/VirtualKeys.h"

#include <algorithm>
#include <map>
#include <utility>

namespace Android
{
namespace
{

// HID usages from 102 up are held but never listed in a report.
constexpr std::uint8_t FIRST_UNREPORTED_USAGE = 102;
constexpr std::uint8_t ROLL_OVER = 1;

constexpr std::uint8_t MOD_CTRL = 0x01;
constexpr std::uint8_t MOD_SHIFT = 0x02;
constexpr std::uint8_t MOD_ALT = 0x04;
constexpr std::uint8_t MOD_GUI = 0x08;

// Pairs of virtual key and HID usage in insertion order; when a key comes again the first
// pair wins. Modifier keys are not here (see IsModifierKey).
std::map<int, std::uint8_t> BuildUsageTable()
{
    std::vector<std::pair<int, int>> pairs;
    for (int vk = 'A'; vk <= 'Z'; ++vk)
        pairs.emplace_back(vk, 4 + (vk - 'A'));
    for (int vk = '1'; vk <= '9'; ++vk)
        pairs.emplace_back(vk, 30 + (vk - '1'));
    pairs.insert(pairs.end(), {{48, 39},
                               {13, 40},
                               {27, 41},
                               {8, 42},
                               {9, 43},
                               {32, 44},
                               {189, 45},
                               {187, 46},
                               {219, 47},
                               {221, 48},
                               {220, 49},
                               {220, 50},
                               {186, 51},
                               {222, 52},
                               {192, 53},
                               {188, 54},
                               {190, 55},
                               {191, 56},
                               {20, 57}});
    for (int vk = VK_F1; vk <= VK_F12; ++vk)
        pairs.emplace_back(vk, 58 + (vk - VK_F1));
    for (int vk = VK_NUMPAD1; vk <= VK_NUMPAD9; ++vk)
        pairs.emplace_back(vk, 89 + (vk - VK_NUMPAD1));
    pairs.emplace_back(VK_NUMPAD0, 98);
    pairs.insert(pairs.end(), {{44, 70},
                               {145, 71},
                               {19, 72},
                               {45, 73},
                               {36, 74},
                               {33, 75},
                               {46, 76},
                               {35, 77},
                               {34, 78},
                               {39, 79},
                               {37, 80},
                               {40, 81},
                               {38, 82},
                               {144, 83}});
    // Keypad operators by their HID usages: / 84, * 85, - 86, + 87, Enter 88, . 99.
    pairs.insert(pairs.end(), {{106, 85}, {107, 87}, {108, 88}, {109, 86}, {110, 99}, {111, 84}});
    pairs.insert(pairs.end(),
                 {{96, 96},   {97, 97},   {101, 98},  {115, 99},  {100, 100}, {156, 101}, {104, 102},
                  {105, 103}, {109, 104}, {112, 105}, {107, 106}, {33, 107},  {25, 108},  {24, 109},
                  {106, 112}, {50, 113},  {58, 114},  {59, 115},  {60, 116},  {61, 117},  {62, 118},
                  {42, 126},  {101, 127}, {115, 128}, {108, 129}, {138, 144}, {140, 145}, {141, 146},
                  {142, 147}, {143, 148}, {148, 149}, {153, 150}, {154, 151}, {155, 152}, {7, 153},
                  {23, 154},  {7, 155},   {127, 156}, {22, 157},  {23, 158},  {101, 159}, {102, 160},
                  {103, 161}, {104, 162}, {105, 163}, {106, 164}});

    std::map<int, std::uint8_t> table;
    for (const auto& [vk, usage] : pairs)
        table.emplace(vk, static_cast<std::uint8_t>(usage));
    return table;
}

const std::map<int, std::uint8_t>& UsageTable()
{
    static const std::map<int, std::uint8_t> table = BuildUsageTable();
    return table;
}

// Modifier keys travel as bits of the report's first byte, never as key usages.
bool IsModifierKey(int vk)
{
    switch (vk)
    {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
        return true;
    default:
        return false;
    }
}

} // namespace

UhidKeyboard::UhidKeyboard(IKeyState& keyState) : m_keyState(keyState), m_keyDown(1024, false) {}

const std::vector<std::uint8_t>& UhidKeyboard::ReportDescriptor()
{
    // A boot-protocol keyboard with an LED output report.
    static const std::vector<std::uint8_t> descriptor = {
        0x05, 0x01, // usage page Generic Desktop
        0x09, 0x06, // usage Keyboard
        0xA1, 0x01, // collection Application
        0x05, 0x07, //   usage page Keyboard/Keypad
        0x19, 0xE0, //   usage minimum 224
        0x29, 0xE7, //   usage maximum 231
        0x15, 0x00, //   logical minimum 0
        0x25, 0x01, //   logical maximum 1
        0x75, 0x01, //   report size 1
        0x95, 0x08, //   report count 8
        0x81, 0x02, //   input: modifier byte
        0x75, 0x08, //   report size 8
        0x95, 0x01, //   report count 1
        0x81, 0x01, //   input (constant): reserved byte
        0x05, 0x08, //   usage page LEDs
        0x19, 0x01, //   usage minimum 1
        0x29, 0x05, //   usage maximum 5
        0x75, 0x01, //   report size 1
        0x95, 0x05, //   report count 5
        0x91, 0x02, //   output: five LEDs
        0x75, 0x03, //   report size 3
        0x95, 0x01, //   report count 1
        0x91, 0x01, //   output (constant): LED padding
        0x05, 0x07, //   usage page Keyboard/Keypad
        0x19, 0x00, //   usage minimum 0
        0x29, 0x65, //   usage maximum 101
        0x15, 0x00, //   logical minimum 0
        0x25, 0x65, //   logical maximum 101
        0x75, 0x08, //   report size 8
        0x95, 0x06, //   report count 6
        0x81, 0x00, //   input (array): six key bytes
        0xC0,       // end collection
    };
    return descriptor;
}

std::uint8_t UhidKeyboard::UsageOf(int virtualKey)
{
    const auto& table = UsageTable();
    const auto it = table.find(virtualKey);
    return it == table.end() ? 0 : it->second;
}

bool UhidKeyboard::Create(IControlMsgQueue* stream)
{
    m_stream = stream;
    if (stream == nullptr)
        return false;
    auto* msg = new InjectUHIDCreate;
    msg->id = DEVICE_ID;
    msg->descriptor = ReportDescriptor();
    msg->descriptorSize = static_cast<std::uint16_t>(msg->descriptor.size());
    if (stream->PushMsg(msg))
        return true;
    delete msg;
    return false;
}

void UhidKeyboard::OnKey(int virtualKey, bool pressed, bool skip)
{
    IControlMsgQueue* stream = m_stream;
    if (skip || stream == nullptr)
        return;
    Report report;
    if (!BuildReport(virtualKey, pressed, report))
        return;
    auto* msg = new InjectUHIDInput;
    msg->id = DEVICE_ID;
    msg->size = REPORT_SIZE;
    std::copy(report.begin(), report.end(), msg->data.begin());
    // A lost release report would leave the key held on the phone.
    if (!(pressed ? stream->PushMsg(msg) : stream->PushReleaseMsg(msg)))
        delete msg;
}

bool UhidKeyboard::BuildReport(int virtualKey, bool pressed, Report& report)
{
    report.fill(0);
    std::uint8_t modifiers = 0;
    if (m_keyState.IsKeyDown(VK_CONTROL))
        modifiers |= MOD_CTRL;
    if (m_keyState.IsKeyDown(VK_SHIFT))
        modifiers |= MOD_SHIFT;
    if (m_keyState.IsKeyDown(VK_MENU))
        modifiers |= MOD_ALT;
    if (m_keyState.IsKeyDown(VK_LWIN) || m_keyState.IsKeyDown(VK_RWIN))
        modifiers |= MOD_GUI;
    report[0] = modifiers;

    if (!IsModifierKey(virtualKey))
    {
        const std::uint8_t usage = UsageOf(virtualKey);
        // A key the keyboard does not have changes nothing on the phone.
        if (usage == 0)
            return false;
        if (usage >= FIRST_UNREPORTED_USAGE && modifiers != 0 && virtualKey != VK_CAPITAL)
            return false;
        m_keyDown[usage] = pressed;
    }

    std::size_t filled = 0;
    for (std::size_t usage = 1; usage < FIRST_UNREPORTED_USAGE; ++usage)
    {
        if (!m_keyDown[usage])
            continue;
        if (filled == 6)
        {
            std::fill(report.begin() + 2, report.end(), ROLL_OVER);
            break;
        }
        report[2 + filled++] = static_cast<std::uint8_t>(usage);
    }
    return true;
}

} // namespace Android
