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
long ParseControlMessage(const std::uint8_t* data, std::size_t size, std::string& line);
} // namespace FakePhone
