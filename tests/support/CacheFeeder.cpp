/*
 * Plays a capture device with one thread that pushes frames into the video and audio sinks of a
 * MediaCache. Run compares the elapsed time with what it has already delivered and sends what is
 * due. Atomics carry the stop request, the claimed pixel format and the picture count between
 * threads.
 */
#include "tests/support/CacheFeeder.h"

#include "tests/support/RecordFrames.h"

extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <chrono>

namespace vnsm_test
{
CacheFeeder::CacheFeeder(MediaCache& cache, int width, int height, bool sound, bool noise)
    : m_cache(cache), m_width(width), m_height(height), m_sound(sound), m_noise(noise), m_format(AV_PIX_FMT_YUV420P)
{
    m_thread = std::thread(&CacheFeeder::Run, this);
}

CacheFeeder::~CacheFeeder()
{
    // The flag has to be set before the join, since Run leaves its loop only on seeing it.
    m_stop.store(true);
    m_thread.join();
}

bool CacheFeeder::WaitForPicture()
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_pictures.load() == 0)
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CacheFeeder::Run()
{
    const auto start = std::chrono::steady_clock::now();
    long long pictures = 0;
    long long samples = 0;
    std::uint32_t grain = 12345;
    while (!m_stop.load())
    {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        // Picture n is due at n/30 s, so picture 3 at 100000 us. A late thread catches up by one
        // picture a pass.
        if (pictures * 1000000 / 30 <= elapsed)
        {
            AVFrame* picture = MakeYuvPicture(m_width, m_height, static_cast<std::uint8_t>(16 + pictures % 200));
            for (int y = 0; m_noise && y < m_height; ++y)
                for (int x = 0; x < m_width; ++x)
                {
                    // The fixed seed and the wrapping 32-bit arithmetic give the same grain in
                    // each run; the top byte becomes a luma value from 16 to 235.
                    grain = grain * 1664525u + 1013904223u;
                    picture->data[0][y * picture->linesize[0] + x] = static_cast<std::uint8_t>(16 + (grain >> 24) % 220);
                }
            picture->format = m_format.load();
            m_cache.GetVideoSink()->Push(picture);
            av_frame_free(&picture);
            ++pictures;
            m_pictures.fetch_add(1);
        }
        // One frame of 960 samples lasts 20 ms; after a delay the loop sends the overdue frames at
        // once.
        while (m_sound && samples * 1000000 / 48000 <= elapsed)
        {
            AVFrame* sound = MakeToneFrame(48000, 2, 960, samples);
            m_cache.GetAudioSink()->Push(sound);
            av_frame_free(&sound);
            samples += 960;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
} // namespace vnsm_test
