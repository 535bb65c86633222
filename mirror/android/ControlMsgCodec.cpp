/*
 * Turns control messages into bytes for the phone and the phone's bytes back into messages.
 * SerializeControlMsg picks the layout by the type code, writes the fields at fixed offsets behind
 * the type byte through the big-endian helpers, and returns the length to send. In the other
 * direction ParseDeviceMsg takes one message at a time from the front of the received bytes, and
 * its result tells how far to advance, to wait for more, or to give up. A parsed clipboard message
 * can then go to ApplyDeviceClipboard. No state is kept between calls.
 */
#include "mirror/android/ControlMsgCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Android
{
namespace
{

void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, static_cast<std::uint16_t>(v >> 16));
    Put16(p + 2, static_cast<std::uint16_t>(v));
}

void Put64(std::uint8_t* p, std::uint64_t v)
{
    Put32(p, static_cast<std::uint32_t>(v >> 32));
    Put32(p + 4, static_cast<std::uint32_t>(v));
}

std::uint32_t Get32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a first byte of 0x80 or
    // more shifted by 24 would reach the sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// On the wire the point comes before the frame size.
void PutPosition(std::uint8_t* p, const InjectPosition& pos)
{
    // A negative coordinate goes out in two's complement: -1 becomes FF FF FF FF.
    Put32(p, static_cast<std::uint32_t>(pos.x));
    Put32(p + 4, static_cast<std::uint32_t>(pos.y));
    Put16(p + 8, pos.width);
    Put16(p + 10, pos.height);
}

// 16-bit fixed point; a negative or NaN pressure would make the conversion undefined, so it
// is sent as 0.
std::uint16_t PressureToWire(float pressure)
{
    if (!(pressure > 0.0f))
        return 0;
    const double scaled = static_cast<double>(pressure) * 65536.0;
    // Full pressure needs the cap: 1.0 scales to 65536, one more than 16 bits hold, and goes out
    // as 0xFFFF. Half pressure, 0.5, goes out as 32768.
    if (scaled >= 65535.0)
        return 0xFFFF;
    return static_cast<std::uint16_t>(scaled);
}

// Null when the object's class does not match its type code, which is a public field and can be
// changed; most cases then break out and return 0 instead of reading fields that are not there.
template <class T> const T* As(const InjectBase& msg)
{
    return dynamic_cast<const T*>(&msg);
}

} // namespace

std::size_t Utf8TruncatedLength(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    // text[len] is the first byte to be cut off. While it is a continuation byte (10xxxxxx) the
    // cut lies inside a character, so it moves back to that character's lead byte. With the bytes
    // 61 C3 A9 and a limit of 2, text[2] is A9, so the result is 1 and the C3 is dropped too.
    std::size_t len = limit;
    while (len > 0 && (static_cast<std::uint8_t>(text[len]) & 0xC0) == 0x80)
        --len;
    return len;
}

std::size_t SerializeControlMsg(const InjectBase& msg, std::uint8_t* buf)
{
    // Written before the message is checked, so buf is touched even when the result is 0; the
    // caller must go by the returned length.
    buf[0] = static_cast<std::uint8_t>(msg.type);
    switch (msg.type)
    {
    case INJECT_KEYCODE:
        if (auto* m = As<InjectKeyCode>(msg))
        {
            buf[1] = m->action;
            Put32(buf + 2, static_cast<std::uint32_t>(m->keycode));
            Put32(buf + 6, m->repeat);
            Put32(buf + 10, m->metaState);
            return 14;
        }
        break;
    case INJECT_TEXT:
        if (auto* m = As<InjectText>(msg))
        {
            // The length field must state the bytes left after the cut, not the full size of the
            // text, or the reader would take the following message for text.
            const std::size_t n = Utf8TruncatedLength(m->text, CONTROL_MSG_TEXT_MAX);
            Put32(buf + 1, static_cast<std::uint32_t>(n));
            std::memcpy(buf + 5, m->text.data(), n);
            return 5 + n;
        }
        break;
    case INJECT_TOUCH_EVENT:
        if (auto* m = As<InjectTouchEvent>(msg))
        {
            buf[1] = m->action;
            Put64(buf + 2, m->pointerId);
            PutPosition(buf + 10, m->position);
            // The position fills bytes 10 to 21 (two 32-bit and two 16-bit values), so the
            // pressure starts at 22.
            Put16(buf + 22, PressureToWire(m->pressure));
            Put32(buf + 24, m->actionButton);
            Put32(buf + 28, m->buttons);
            return 32;
        }
        break;
    case INJECT_SCROLL_EVENT:
        if (auto* m = As<InjectScrollEvent>(msg))
        {
            PutPosition(buf + 1, m->position);
            // The cast keeps the bits of a negative scroll: -1 is sent as FF FF.
            Put16(buf + 13, static_cast<std::uint16_t>(m->hScroll));
            Put16(buf + 15, static_cast<std::uint16_t>(m->vScroll));
            Put32(buf + 17, m->buttons);
            return 21;
        }
        break;
    case INJECT_BACK_OR_SCREEN_ON:
        if (auto* m = As<InjectBackOrScreenOn>(msg))
        {
            buf[1] = m->action;
            return 2;
        }
        break;
    // These messages are complete with the type byte, so no cast to a class is needed.
    case INJECT_EXPAND_NOTIFICATION_PANEL:
    case INJECT_EXPAND_SETTINGS_PANEL:
    case INJECT_COLLAPSE_PANELS:
    case INJECT_ROTATE_DEVICE:
        return 1;
    case INJECT_GET_CLIPBOARD:
    {
        // The server always reads the copy key after the type.
        const auto* m = As<InjectGetClipboard>(msg);
        buf[1] = m ? m->copyKey : 0;
        return 2;
    }
    case INJECT_SET_CLIPBOARD:
        if (auto* m = As<InjectSetClipBoard>(msg))
        {
            // The head takes 14 bytes (type 1, sequence 8, paste 1, length 4), and a text of the
            // greatest length fills the buffer exactly to CONTROL_MSG_MAX_SIZE.
            const std::size_t n = Utf8TruncatedLength(m->text, CONTROL_MSG_CLIPBOARD_TEXT_MAX);
            Put64(buf + 1, m->sequence);
            buf[9] = m->paste ? 1 : 0;
            Put32(buf + 10, static_cast<std::uint32_t>(n));
            std::memcpy(buf + 14, m->text.data(), n);
            return 14 + n;
        }
        break;
    case INJECT_SET_SCREEN_POWER:
        if (auto* m = As<InjectSetScreenPower>(msg))
        {
            buf[1] = m->mode;
            return 2;
        }
        break;
    case INJECT_UHID_CREATE:
        if (auto* m = As<InjectUHIDCreate>(msg))
        {
            const std::size_t nameLen = Utf8TruncatedLength(m->name, CONTROL_MSG_UHID_NAME_MAX);
            // Never send more descriptor bytes than the message really holds.
            const std::size_t descLen = std::min<std::size_t>(m->descriptorSize, m->descriptor.size());
            Put16(buf + 1, m->id);
            // One byte is enough for the length because the name is cut to 127 bytes.
            buf[3] = static_cast<std::uint8_t>(nameLen);
            std::memcpy(buf + 4, m->name.data(), nameLen);
            std::uint8_t* p = buf + 4 + nameLen;
            Put16(p, static_cast<std::uint16_t>(descLen));
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (descLen > 0)
                std::memcpy(p + 2, m->descriptor.data(), descLen);
            return 6 + nameLen + descLen;
        }
        break;
    case INJECT_UHID_INPUT:
        if (auto* m = As<InjectUHIDInput>(msg))
        {
            // The report lives in a fixed array; a larger size would send bytes beyond it.
            const std::size_t size = std::min<std::size_t>(m->size, m->data.size());
            Put16(buf + 1, m->id);
            Put16(buf + 3, static_cast<std::uint16_t>(size));
            std::memcpy(buf + 5, m->data.data(), size);
            return 5 + size;
        }
        break;
    case INJECT_UHID_DESTROY:
        if (auto* m = As<InjectUHIDDestroy>(msg))
        {
            Put16(buf + 1, m->id);
            return 3;
        }
        break;
    default:
        break;
    }
    return 0;
}

int ParseDeviceMsg(const std::uint8_t* data, std::size_t count, DeviceMsg& msg)
{
    // Every known message has at least 5 bytes, so the head can be read below and count - 5 cannot
    // wrap. An unknown type is therefore reported only once 5 bytes are there.
    if (count < 5)
        return 0;
    const std::uint8_t type = data[0];
    switch (type)
    {
    case DEVICE_MSG_CLIPBOARD:
    {
        // Compared without adding to the peer's length, which could wrap.
        const std::uint32_t n = Get32(data + 1);
        // Answering 0 here would make the receiver wait for a text its buffer can never hold. The
        // longest text accepted, 262139 bytes, fills the buffer with its head.
        if (n > DEVICE_MSG_TEXT_MAX)
            return -1;
        if (n > count - 5)
            return 0;
        msg.type = type;
        msg.text.assign(reinterpret_cast<const char*>(data + 5), n);
        return static_cast<int>(5 + n);
    }
    case DEVICE_MSG_ACK_CLIPBOARD:
        // The sequence number of a clipboard the phone has set: nothing to do but skip it.
        if (count < 9)
            return 0;
        msg.type = type;
        // A DeviceMsg used again would otherwise still carry the text of an earlier clipboard
        // message.
        msg.text.clear();
        return 9;
    case DEVICE_MSG_UHID_OUTPUT:
    {
        // A report for the keyboard (its LEDs): id (2), size (2), data.
        const std::size_t size = (std::size_t(data[3]) << 8) | data[4];
        if (size > count - 5)
            return 0;
        msg.type = type;
        msg.text.clear();
        return static_cast<int>(5 + size);
    }
    default:
        // Without a known type the length is unknown too, so the start of the next message cannot
        // be found.
        return -1;
    }
}

void ApplyDeviceClipboard(const DeviceMsg& msg, IClipboard& clipboard)
{
    if (msg.type != DEVICE_MSG_CLIPBOARD)
        return;
    std::string current;
    // A clipboard without text gives false, and the phone's text is then set; only equal text
    // skips the write.
    if (clipboard.GetClipboardText(current) && current == msg.text)
        return;
    clipboard.SetClipboardText(msg.text);
}

} // namespace Android
