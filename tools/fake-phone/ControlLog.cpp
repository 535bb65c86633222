/*
 * Turns the front of a byte buffer into one log line and, on request, the fields a caller acts on.
 * ParseControlMessage keeps no state between calls: the caller drops the bytes it returns and
 * calls again, or reads more on 0. Lengths are checked before the bytes they cover are read, and
 * numbers are big-endian.
 */
#include "tools/fake-phone/ControlLog.h"

#include <sstream>

namespace FakePhone
{
namespace
{
// Takes up to 8 bytes, first byte highest: 01 02 gives 1 * 256 + 2 = 258. The caller must have
// checked that they are there.
std::uint64_t Be(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Reinterprets the 32 bits as signed, so FF FF FF FE reads as -2.
std::int32_t Be32s(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Be(p, 4)));
}

// Position: x, y (32 bits), screen width, height (16 bits).
void Position(std::ostringstream& out, const std::uint8_t* p)
{
    // Coordinates are signed and may be negative; the sizes are unsigned.
    out << " x=" << Be32s(p) << " y=" << Be32s(p + 4) << " w=" << Be(p + 8, 2) << " h=" << Be(p + 10, 2);
}

// The length is explicit, so zero bytes inside the text are kept.
std::string Text(const std::uint8_t* p, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}
} // namespace

long ParseControlMessage(const std::uint8_t* d, std::size_t size, std::string& line, ControlFields* fields)
{
    if (size < 1)
        return 0;
    // Stands in when the caller wants no fields, so the cases can write to f without a null test.
    ControlFields unused;
    ControlFields& f = fields ? *fields : unused;
    // Clears what an earlier message left. The type is set even when the result is 0, so use the
    // fields only after a positive result.
    f = ControlFields();
    f.type = d[0];
    std::ostringstream out;
    // Counts from the start of the message, type byte included.
    auto need = [&](std::size_t n) { return size >= n; };
    switch (d[0])
    {
    case 0:
        if (!need(14))
            return 0;
        out << "key action=" << int(d[1]) << " keycode=" << Be32s(d + 2) << " repeat=" << Be(d + 6, 4)
            << " metastate=" << Be(d + 10, 4);
        line = out.str();
        return 14;
    case 1:
    {
        if (!need(5))
            return 0;
        // The server reads a text of any length the message states.
        const std::uint64_t n = Be(d + 1, 4);
        // The header is 5 bytes, so "hi" needs 7 in all; until then nothing is consumed.
        if (!need(5 + n))
            return 0;
        line = "text " + Text(d + 5, n);
        return static_cast<long>(5 + n);
    }
    case 2:
        if (!need(32))
            return 0;
        // The position block starts at 10 and its sizes follow 8 bytes of coordinates, hence 18
        // and 20.
        f.width = static_cast<int>(Be(d + 18, 2));
        f.height = static_cast<int>(Be(d + 20, 2));
        out << "touch action=" << int(d[1]) << " pointer=" << Be(d + 2, 8);
        Position(out, d + 10);
        out << " pressure=" << Be(d + 22, 2) << " action_button=" << Be(d + 24, 4)
            << " buttons=" << Be(d + 28, 4);
        line = out.str();
        return 32;
    case 3:
        if (!need(21))
            return 0;
        f.width = static_cast<int>(Be(d + 9, 2));
        f.height = static_cast<int>(Be(d + 11, 2));
        out << "scroll";
        Position(out, d + 1);
        // Scroll amounts are signed 16-bit values: FF FF is -1.
        out << " hscroll=" << static_cast<std::int16_t>(Be(d + 13, 2))
            << " vscroll=" << static_cast<std::int16_t>(Be(d + 15, 2)) << " buttons=" << Be(d + 17, 4);
        line = out.str();
        return 21;
    case 4:
        if (!need(2))
            return 0;
        line = "back action=" + std::to_string(d[1]);
        return 2;
    case 5:
    case 6:
    case 7:
    case 11:
    case 15:
        line = "type " + std::to_string(d[0]);
        // These types have no body; the type byte is the whole message.
        return 1;
    case 8:
        // The copy key follows the type: 0 none, 1 copy, 2 cut.
        if (!need(2))
            return 0;
        f.copyKey = d[1];
        line = "get_clipboard copy_key=" + std::to_string(d[1]);
        return 2;
    case 9:
    {
        if (!need(14))
            return 0;
        const std::uint64_t n = Be(d + 10, 4);
        if (!need(14 + n))
            return 0;
        f.sequence = Be(d + 1, 8);
        f.text = Text(d + 14, n);
        out << "clipboard sequence=" << Be(d + 1, 8) << " paste=" << int(d[9]) << " text=" << Text(d + 14, n);
        line = out.str();
        return static_cast<long>(14 + n);
    }
    case 10:
        if (!need(2))
            return 0;
        line = "screen_power mode=" + std::to_string(d[1]);
        return 2;
    case 12:
    {
        if (!need(4))
            return 0;
        const std::size_t m = d[3];
        // The descriptor's length sits behind the name, so it takes a second check before it can
        // be read. A 3-byte name puts it at 7, and a 10-byte descriptor then makes 6 + 3 + 10 = 19
        // bytes.
        if (!need(4 + m + 2))
            return 0;
        const std::uint64_t s = Be(d + 4 + m, 2);
        if (!need(6 + m + s))
            return 0;
        out << "uhid_create id=" << Be(d + 1, 2) << " name=" << Text(d + 4, m) << " descriptor=" << s;
        line = out.str();
        return static_cast<long>(6 + m + s);
    }
    case 13:
    {
        if (!need(5))
            return 0;
        const std::uint64_t s = Be(d + 3, 2);
        if (!need(5 + s))
            return 0;
        out << "uhid_input id=" << Be(d + 1, 2) << " data=";
        for (std::uint64_t i = 0; i < s; ++i)
        {
            static const char hex[] = "0123456789ABCDEF";
            // High half first, two digits a byte: A5 prints as "A5".
            out << hex[d[5 + i] >> 4] << hex[d[5 + i] & 15];
        }
        line = out.str();
        return static_cast<long>(5 + s);
    }
    case 14:
        if (!need(3))
            return 0;
        line = "uhid_destroy id=" + std::to_string(Be(d + 1, 2));
        return 3;
    default:
        line = "unknown type=" + std::to_string(d[0]);
        // Without a known type the length is unknown too, so the next message can't be found.
        return -1;
    }
}
} // namespace FakePhone
