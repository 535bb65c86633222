#pragma once
// The size of the picture an Android phone is sending right now: set by the video stream's
// reader from every stream header and every new parameter set, read by the input translator on
// the UI thread. The server drops touches and scrolls that carry any other size.
#include <atomic>
#include <cstdint>

namespace Android
{
class VideoSize
{
public:
    void Set(std::uint16_t width, std::uint16_t height) { m_packed = std::uint32_t{width} << 16 | height; }
    // false while no size is known.
    bool Get(std::uint16_t& width, std::uint16_t& height) const
    {
        const std::uint32_t packed = m_packed;
        width = static_cast<std::uint16_t>(packed >> 16);
        height = static_cast<std::uint16_t>(packed);
        return width != 0 && height != 0;
    }

private:
    std::atomic<std::uint32_t> m_packed{0};
};
} // namespace Android
