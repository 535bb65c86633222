#pragma once
// The phone's reading of the control socket: one message from the PC, parsed into a line for
// the log ("key action=0 keycode=29 repeat=0 metastate=64", ...).
#include <cstddef>
#include <cstdint>
#include <string>

namespace FakePhone
{
// The bytes one message takes: >0 with `line` filled, 0 when more bytes are needed, -1 for a
// type the phone does not know (the stream cannot go on).
struct ControlFields
{
    int type = -1;
    int width = 0, height = 0;  // the screen size of a touch or scroll
    std::uint64_t sequence = 0; // of a set clipboard
    std::string text;           // of a set clipboard
    int copyKey = 0;            // of a get clipboard
};

long ParseControlMessage(const std::uint8_t* data, std::size_t size, std::string& line,
                         ControlFields* fields = nullptr);
} // namespace FakePhone
