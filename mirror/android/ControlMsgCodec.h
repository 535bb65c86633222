#pragma once
// Wire form of the control socket: PC-to-phone messages out, phone-to-PC messages in.
// Integers are big-endian, texts UTF-8.
#include "mirror/android/IClipboard.h"
#include "mirror/android/InjectBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Android
{

// Size of the buffers of the sender and the receiver; no message is ever longer.
constexpr std::size_t CONTROL_MSG_MAX_SIZE = 262144;
constexpr std::size_t CONTROL_MSG_TEXT_MAX = 300;
constexpr std::size_t CONTROL_MSG_CLIPBOARD_TEXT_MAX = CONTROL_MSG_MAX_SIZE - 14;
constexpr std::size_t CONTROL_MSG_UHID_NAME_MAX = 127;
// Longest phone clipboard text that fits the receive buffer with its 5-byte head.
constexpr std::size_t DEVICE_MSG_TEXT_MAX = CONTROL_MSG_MAX_SIZE - 5;

// Message type codes of the control protocol, phone to PC.
enum DeviceMsgType : std::uint8_t
{
    DEVICE_MSG_CLIPBOARD = 0,
    DEVICE_MSG_ACK_CLIPBOARD = 1,
    DEVICE_MSG_UHID_OUTPUT = 2,
};

struct DeviceMsg
{
    std::uint8_t type = 0;
    std::string text; // the clipboard text of a clipboard message
};

// Writes the wire form of msg into buf, which holds CONTROL_MSG_MAX_SIZE bytes, and returns its
// length; 0 for a type it does not know.
std::size_t SerializeControlMsg(const InjectBase& msg, std::uint8_t* buf);

// Parses one phone message from the start of data: the number of bytes it takes, 0 when data
// holds only part of it, -1 when it cannot be taken (an unknown type, or a text longer than
// the receive buffer could ever hold).
int ParseDeviceMsg(const std::uint8_t* data, std::size_t count, DeviceMsg& msg);

// Copies the text of a clipboard message to the PC clipboard unless it already holds it.
void ApplyDeviceClipboard(const DeviceMsg& msg, IClipboard& clipboard);

// The byte length of text cut to at most limit bytes at a UTF-8 character boundary.
std::size_t Utf8TruncatedLength(const std::string& text, std::size_t limit);

} // namespace Android
