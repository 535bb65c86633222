/*
 * Appends trace lines to a file named by the environment, and reads a 16-bit number drawn as
 * blocks along the top of a luma plane. The descriptor is opened on first use and then shared by
 * all threads through function-local statics, so the variable has to be set before the first On or
 * Line. The band reader uses none of that state and works with tracing off.
 */
#include "platform/win/PictureTrace.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace PictureTrace
{
namespace
{
int OpenTrace()
{
    const char* path = std::getenv("VNSM_PICTURE_TRACE");
    if (!path || !*path)
        return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

int Fd()
{
    // Initialised once even when threads race here; a failed open stays -1 and is not retried.
    static const int fd = OpenTrace();
    return fd;
}
} // namespace

bool On()
{
    static const bool on = Fd() >= 0;
    return on;
}

std::int64_t NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void Line(const char* stage, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, std::int64_t e,
          std::int64_t f, std::int64_t g)
{
    if (!On())
        return;
    char text[256];
    const int n = std::snprintf(text, sizeof text, "%s %lld %lld %lld %lld %lld %lld %lld\n", stage,
                                static_cast<long long>(a), static_cast<long long>(b), static_cast<long long>(c),
                                static_cast<long long>(d), static_cast<long long>(e), static_cast<long long>(f),
                                static_cast<long long>(g));
    // One write per line with O_APPEND: lines of several threads never interleave.
    if (n > 0 && ::write(Fd(), text, static_cast<size_t>(n)) < 0)
        return;
}

int ReadBandNumber(const std::uint8_t* luma, int pitch, int width, int height, int sourceWidth, int sourceHeight)
{
    constexpr int kBits = 16;
    if (!luma || pitch < width || sourceWidth <= 0 || sourceHeight <= 0)
        return -1;
    // The blocks are square in the picture as drawn; the scale may stretch them.
    const double block = (sourceWidth / kBits) & ~1;
    // With a source 1080 wide, 1080 / 16 = 67 is made even, 66; in a plane 540 wide bw is 33.
    const double bw = block * width / sourceWidth, bh = block * height / sourceHeight;
    if (bw < 4 || bh < 4 || kBits * bw > width || 2 * bh > height)
        return -1;
    auto white = [&](int bit, int row)
    {
        // Averages only the middle half of a block, columns 8 to 23 for bit 0 at bw 33, away from
        // edges that scaling mixes.
        const int x0 = static_cast<int>(bit * bw + bw / 4), x1 = static_cast<int>(bit * bw + 3 * bw / 4);
        const int y0 = static_cast<int>(row * bh + bh / 4), y1 = static_cast<int>(row * bh + 3 * bh / 4);
        long sum = 0, n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n)
                sum += luma[static_cast<long>(y) * pitch + x];
        return n > 0 && sum > 128 * n;
    };
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit)
    {
        const bool one = white(bit, 0);
        // The second row must be the complement; equal rows mean no band.
        if (one == white(bit, 1))
            return -1;
        // The leftmost block is the highest bit.
        number = (number << 1) | (one ? 1 : 0);
    }
    return number;
}
} // namespace PictureTrace
