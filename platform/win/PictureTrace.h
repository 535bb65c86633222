#pragma once
// A trace of each picture's way through the program, for the display-latency bench: with
// VNSM_PICTURE_TRACE naming a file, the stages a picture passes (decoded, taken by the render
// thread, shown by a present) append one line each to it, stamped with the monotonic clock in
// microseconds. Without the variable every call is one test of a flag read once.
#include <cstdint>

namespace PictureTrace
{
bool On();
// Microseconds on the monotonic clock (the clock the simulated phone stamps its pictures with).
std::int64_t NowUs();
// Appends one line: the words joined by blanks.
void Line(const char* stage, std::int64_t a, std::int64_t b, std::int64_t c = 0, std::int64_t d = 0,
          std::int64_t e = 0, std::int64_t f = 0, std::int64_t g = 0);
// The number a test picture carries in its top band (16 blocks of black or white over their
// complement, as the simulated phone draws it), read from its luma plane of width x height, a
// picture drawn at sourceWidth x sourceHeight and scaled; -1 when there is none.
int ReadBandNumber(const std::uint8_t* luma, int pitch, int width, int height, int sourceWidth, int sourceHeight);
} // namespace PictureTrace
