#pragma once
// The sound output of a mirror window: queues decoded audio, plays it through an SDL audio
// device as 16-bit samples (converted with libswresample when the frames differ from the
// device) and mixes it at the window's volume. A full queue drops sound, never the decoder.
#include "mirror/media/FrameRingQueue.h"
#include "mirror/media/FrameSinkBase.h"
#include "platform/win/WinTypes.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>

struct SwrContext;

class FrameSinkAudioPlayer : public FrameSinkBase
{
public:
    FrameSinkAudioPlayer();
    ~FrameSinkAudioPlayer() override;
    FrameSinkAudioPlayer(const FrameSinkAudioPlayer&) = delete;
    FrameSinkAudioPlayer& operator=(const FrameSinkAudioPlayer&) = delete;

    // Opens a device for the context's rate and channels; true also when none could be opened
    // (the main window is told with UM_AUDIO_INIT_FAILED).
    bool Open(AVCodecContext* context) override;
    void Close() override;
    bool Push(AVFrame* frame) override;

    // The window whose sound this is, named in the failure notice (wParam); none by default.
    void SetNoticeWindow(HWND window) { m_noticeWnd.store(window); }

    // Percent, 0 to 100.
    void SetVolume(int percent);
    int Volume() const { return m_volume.load(); }

    // SDL's audio thread asks for `length` bytes of sound.
    void Fill(std::uint8_t* out, int length);

    SDL_AudioDeviceID Device() const { return m_device; }
    const SDL_AudioSpec& DeviceFormat() const { return m_spec; }
    bool HasResampler() const { return m_resampler != nullptr; }
    int QueuedFrames() const { return m_queue.Count(); }
    std::int64_t QueuedDuration() const { return m_queue.Duration(); }

    // A frame of 16-bit samples in the device's rate and channel layout; free with av_frame_free.
    AVFrame* AllocS16Frame(int samples) const;
    // Scales samples in place by factor/256, saturating.
    static void ScaleS16(std::int16_t* samples, int count, int factor);

private:
    static void SDLCALL FillCallback(void* player, Uint8* out, int length);
    bool OpenDevice(int rate, int channels);
    bool RunOpenChain(SDL_AudioSpec request);
    void CloseDevice();
    void NotifyAudioInitFailed();
    // Makes the next queued frame the current buffer; its size in bytes, or 0 / negative when
    // there is nothing to play.
    int FetchNextBlock();
    void ResetPlayback();

    SDL_AudioSpec m_spec{};
    std::atomic<int> m_volume{0};
    std::atomic<HWND> m_noticeWnd{nullptr};
    SDL_AudioDeviceID m_device = 0;
    int m_sdlRefs = 0; // our references on SDL's audio subsystem
    FrameRingQueue m_queue{100, 1};
    SwrContext* m_resampler = nullptr;
    int m_srcRate = 0;
    int m_srcFormat = -1;
    int m_srcChannels = 0;
    std::uint8_t* m_convBuffer = nullptr;
    unsigned int m_convSize = 0;
    const std::uint8_t* m_current = nullptr;
    int m_currentSize = 0;
    int m_currentIndex = 0;
};
