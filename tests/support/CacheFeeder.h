#pragma once
// A device as the recorder sees it: a thread that shows a picture in a MediaCache 30 times a
// second and delivers a 1 kHz tone (48 kHz stereo S16) in 20 ms frames, at the pace of the
// real clock.
#include "mirror/record/MediaCache.h"

#include <atomic>
#include <thread>

namespace vnsm_test
{
class CacheFeeder
{
public:
    // `noise`: pictures of random grain, which compress badly (many bytes a second).
    CacheFeeder(MediaCache& cache, int width, int height, bool sound = true, bool noise = false);
    ~CacheFeeder();
    CacheFeeder(const CacheFeeder&) = delete;
    CacheFeeder& operator=(const CacheFeeder&) = delete;

    // Pictures from now on claim this pixel format (an AVPixelFormat).
    void SetPictureFormat(int format) { m_format.store(format); }
    // Waits until a picture was shown.
    bool WaitForPicture();

private:
    void Run();

    MediaCache& m_cache;
    int m_width;
    int m_height;
    bool m_sound;
    bool m_noise;
    std::atomic<int> m_format;
    std::atomic<int> m_pictures{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
} // namespace vnsm_test
