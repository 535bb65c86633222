#pragma once
// Messages from the PC to the phone over the control socket. The producer creates one on the
// heap; the control stream owns it once it accepted it, and a refused one is the producer's to
// delete.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Android
{

// Message type codes of the control protocol, PC to phone.
enum InjectType : int
{
    INJECT_KEYCODE = 0,
    INJECT_TEXT = 1,
    INJECT_TOUCH_EVENT = 2,
    INJECT_SCROLL_EVENT = 3,
    INJECT_BACK_OR_SCREEN_ON = 4,
    INJECT_EXPAND_NOTIFICATION_PANEL = 5,
    INJECT_EXPAND_SETTINGS_PANEL = 6,
    INJECT_COLLAPSE_PANELS = 7,
    INJECT_GET_CLIPBOARD = 8,
    INJECT_SET_CLIPBOARD = 9,
    INJECT_SET_SCREEN_POWER = 10,
    INJECT_ROTATE_DEVICE = 11,
    INJECT_UHID_CREATE = 12,
    INJECT_UHID_INPUT = 13,
    INJECT_UHID_DESTROY = 14,
    INJECT_NONE = 15,
};

class InjectBase
{
public:
    InjectBase() = default;
    explicit InjectBase(int msgType) : type(msgType) {}
    virtual ~InjectBase() = default;

    int type = INJECT_NONE;
};

// A point in device pixels of a frame of the given size.
struct InjectPosition
{
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class InjectKeyCode : public InjectBase
{
public:
    InjectKeyCode() : InjectBase(INJECT_KEYCODE) {}

    std::uint8_t action = 0; // 0 down, 1 up
    std::int32_t keycode = 0;
    std::uint32_t repeat = 0;
    std::uint32_t metaState = 0;
};

// Typed text; nothing in the program sends it, the serialiser knows it.
class InjectText : public InjectBase
{
public:
    InjectText() : InjectBase(INJECT_TEXT) {}

    std::string text; // UTF-8
};

class InjectTouchEvent : public InjectBase
{
public:
    InjectTouchEvent() : InjectBase(INJECT_TOUCH_EVENT) {}

    std::uint8_t action = 0; // 0 down, 1 up, 2 move
    std::uint32_t buttons = 0;
    std::uint32_t actionButton = 0;
    std::uint64_t pointerId = 0;
    InjectPosition position;
    float pressure = 0.0f; // 0.0 to 1.0
};

class InjectScrollEvent : public InjectBase
{
public:
    InjectScrollEvent() : InjectBase(INJECT_SCROLL_EVENT) {}

    InjectPosition position;
    std::int16_t hScroll = 0;
    std::int16_t vScroll = 0;
    std::uint32_t buttons = 0;
};

class InjectBackOrScreenOn : public InjectBase
{
public:
    InjectBackOrScreenOn() : InjectBase(INJECT_BACK_OR_SCREEN_ON) {}

    std::uint8_t action = 0; // 0 down, 1 up
};

// Asks the phone for its clipboard, pressing copy or cut first when a copy key is given.
class InjectGetClipboard : public InjectBase
{
public:
    InjectGetClipboard() : InjectBase(INJECT_GET_CLIPBOARD) {}

    std::uint8_t copyKey = 0; // 0 none, 1 copy, 2 cut
};

class InjectSetClipBoard : public InjectBase
{
public:
    InjectSetClipBoard() : InjectBase(INJECT_SET_CLIPBOARD) {}

    std::uint64_t sequence = 0;
    std::string text; // UTF-8
    bool paste = false;
};

class InjectSetScreenPower : public InjectBase
{
public:
    InjectSetScreenPower() : InjectBase(INJECT_SET_SCREEN_POWER) {}

    std::uint8_t mode = 0; // 0 off, 2 on
};

class InjectUHIDCreate : public InjectBase
{
public:
    InjectUHIDCreate() : InjectBase(INJECT_UHID_CREATE) {}

    std::uint16_t id = 0;
    std::string name; // UTF-8
    std::uint16_t descriptorSize = 0;
    std::vector<std::uint8_t> descriptor;
};

class InjectUHIDInput : public InjectBase
{
public:
    InjectUHIDInput() : InjectBase(INJECT_UHID_INPUT) {}

    std::uint16_t id = 0;
    std::uint16_t size = 0;
    std::array<std::uint8_t, 16> data{};
};

// Removal of a UHID device; nothing in the program sends it, the serialiser knows it.
class InjectUHIDDestroy : public InjectBase
{
public:
    InjectUHIDDestroy() : InjectBase(INJECT_UHID_DESTROY) {}

    std::uint16_t id = 0;
};

} // namespace Android
