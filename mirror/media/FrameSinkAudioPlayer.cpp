/*
 * Plays decoded audio through a callback that SDL runs on its own thread. Push queues a reference
 * to each frame; Fill mixes bytes from the current block and has FetchNextBlock supply another
 * when it runs out, converted if needed. The queue, the volume and the notice window may be used
 * across threads. The playback cursor, resampler and conversion buffer have no lock, so they are
 * set up before the device starts and reset after it is closed.
 */
#include "mirror/media/FrameSinkAudioPlayer.h"

#include "mirror/media/AlsaErrorQuiet.h"
#include "mirror/media/AudioOpenChain.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/SdlAudioSystem.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/WinUser.h"
#include "utility/MainWindowRef.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

static_assert(AUDIO_S16SYS == 0x8010);

namespace
{
constexpr int kSilenceBytes = 512;
constexpr std::int64_t kMaxQueuedUs = 333333;
} // namespace

FrameSinkAudioPlayer::FrameSinkAudioPlayer() = default;

FrameSinkAudioPlayer::~FrameSinkAudioPlayer()
{
    Close();
}

// Call it only with the device closed: the callback uses these fields without a lock, and
// m_current may point into the buffer freed here.
void FrameSinkAudioPlayer::ResetPlayback()
{
    m_current = nullptr;
    m_currentSize = 0;
    m_currentIndex = 0;
    av_freep(&m_convBuffer);
    m_convSize = 0;
    swr_free(&m_resampler);
}

bool FrameSinkAudioPlayer::Open(AVCodecContext* context)
{
    CloseDevice(); // a second Open must not leave the first device playing
    ResetPlayback();
    const int rate = context ? context->sample_rate : 0;
    const int channels = context ? context->ch_layout.nb_channels : 0;
    if (!OpenDevice(rate, channels))
        NotifyAudioInitFailed();
    return true;
}

void FrameSinkAudioPlayer::NotifyAudioInitFailed()
{
    // The main window tells the user; the player carries on without sound.
    if (HWND main = MainWindowRef::Get())
        PostMessageW(main, UM_AUDIO_INIT_FAILED, reinterpret_cast<WPARAM>(m_noticeWnd.load()), 0);
    else
        OutputDebugStringW(L"no audio output and no main window to tell\n");
}

bool FrameSinkAudioPlayer::OpenDevice(int rate, int channels)
{
    SDL_AudioSpec request{};
    request.freq = rate;
    request.format = AUDIO_S16SYS;
    request.channels = static_cast<Uint8>(std::clamp(channels, 0, 255));
    request.silence = 0;
    // The smallest power of two above a thirtieth of a second: 48000 / 30 is 1600, whose log2
    // rounds down to 10, giving 2 << 10 = 2048 samples. Low or zero rates get 512.
    const int samples = 2 << av_log2(static_cast<unsigned>(std::max(rate, 0) / 30));
    request.samples = static_cast<Uint16>(samples >= 512 ? std::min(samples, 32768) : 512);
    request.callback = &FrameSinkAudioPlayer::FillCallback;
    request.userdata = this;

    auto lock = SdlAudioSystem::Lock();
    const AlsaErrorQuiet quiet; // a missing sound card is told by the program's own notice
    if (!SdlAudioSystem::Acquire())
        return false;
    ++m_sdlRefs;
    // The default driver is often one of the fallbacks: each is tried once per open.
    std::vector<std::string> tried;
    if (const char* current = SDL_GetCurrentAudioDriver())
        tried.emplace_back(current);
    bool ok = RunOpenChain(request);
    if (!ok)
    {
        for (const std::string& driver : SdlAudioSystem::FallbackDrivers())
        {
            if (std::find(tried.begin(), tried.end(), driver) != tried.end())
                continue;
            tried.push_back(driver);
            if (m_device)
            {
                SDL_CloseAudioDevice(m_device);
                m_device = 0;
            }
            if (SdlAudioSystem::SwitchDriver(driver, m_sdlRefs) && RunOpenChain(request))
            {
                ok = true;
                break;
            }
        }
    }
    if (!ok)
        return false;
    // Starting from the device's own format lets frames that match it play without a resampler.
    // Set it before the unpause below, after which the callback reads it.
    m_srcRate = m_spec.freq;
    m_srcChannels = m_spec.channels;
    m_srcFormat = AV_SAMPLE_FMT_S16;
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

// Leaves the opened device in m_device and the granted format in m_spec. The flags let SDL change
// rate and channels but not the sample format, because the size arithmetic relies on 16-bit
// samples.
bool FrameSinkAudioPlayer::RunOpenChain(SDL_AudioSpec request)
{
    AudioOpenChain chain(request.freq, request.channels);
    do
    {
        request.freq = chain.Rate();
        request.channels = static_cast<Uint8>(chain.Channels());
        m_device = SDL_OpenAudioDevice(nullptr, 0, &request, &m_spec,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (m_device)
            return m_spec.format == AUDIO_S16SYS;
    } while (chain.Next());
    return false;
}

// The device goes first, so no callback is running when the subsystem references are given back or
// when the callers reset the playback state.
void FrameSinkAudioPlayer::CloseDevice()
{
    auto lock = SdlAudioSystem::Lock();
    if (m_device)
    {
        SDL_CloseAudioDevice(m_device); // waits for a running callback
        m_device = 0;
    }
    while (m_sdlRefs > 0)
    {
        SdlAudioSystem::Release();
        --m_sdlRefs;
    }
}

void FrameSinkAudioPlayer::Close()
{
    CloseDevice();
    ResetPlayback();
    m_queue.Clear();
}

bool FrameSinkAudioPlayer::Push(AVFrame* frame)
{
    // A new reference, not a copy of the samples. A successful push moves it out, leaving an empty
    // shell to free; with a full queue the free drops the sound. The wait of 0 keeps the decoder
    // from blocking.
    AVFrame* clone = av_frame_clone(frame);
    if (clone)
    {
        if (!m_queue.Push(clone, 0))
            OutputDebugStringW(L"数据满溢\n"); // never shown: the log's
        av_frame_free(&clone);
    }
    return true;
}

// Takes effect at the next Fill. The volume starts at 0, so nothing is heard until this is called.
void FrameSinkAudioPlayer::SetVolume(int percent)
{
    m_volume = std::clamp(percent, 0, 100);
}

void SDLCALL FrameSinkAudioPlayer::FillCallback(void* player, Uint8* out, int length)
{
    static_cast<FrameSinkAudioPlayer*>(player)->Fill(out, length);
}

void FrameSinkAudioPlayer::Fill(std::uint8_t* out, int length)
{
    // SDL_MixAudioFormat adds to what the buffer holds, so it must start as silence.
    std::memset(out, 0, static_cast<size_t>(std::max(length, 0)));
    // Maps percent to SDL's scale of 0 to 128: 50 gives 64, and 99 rounds down to 126.
    const int volume = m_volume.load() * SDL_MIX_MAXVOLUME / 100;
    while (length > 0)
    {
        // The cursor survives between calls, so a block may be spread over several requests and a
        // request may span several blocks: 8192 bytes take two stereo blocks of 1024 samples.
        if (m_currentIndex >= m_currentSize)
        {
            const int size = FetchNextBlock();
            if (size > 0)
                m_currentSize = size;
            else
            {
                // Null marks a silent block: the cursor moves through it without mixing, then the
                // queue is asked again. The positive size also keeps the loop advancing.
                m_current = nullptr;
                m_currentSize = kSilenceBytes;
            }
            m_currentIndex = 0;
        }
        const int chunk = std::min(m_currentSize - m_currentIndex, length);
        if (m_current)
            SDL_MixAudioFormat(out, m_current + m_currentIndex, m_spec.format, static_cast<Uint32>(chunk),
                               volume);
        out += chunk;
        m_currentIndex += chunk;
        length -= chunk;
    }
}

int FrameSinkAudioPlayer::FetchNextBlock()
{
    // Frames of 1024 samples at 48000 Hz last 21333 microseconds each, so a sixteenth queued frame
    // passes the limit.
    if (m_queue.Duration() > kMaxQueuedUs)
        m_queue.Clear(); // too far behind: drop the backlog rather than play it late
    AVFrame* frame = m_queue.Peek();
    if (!frame)
        return 0;
    m_queue.Pop(); // stays readable in its slot until our next Peek

    const int frameSamples = frame->nb_samples;
    // Differs from frameSamples only for a frame without samples, so the compensation further down
    // runs only then.
    const int wanted = frameSamples > 0 ? frameSamples : 1;
    const int frameChannels = frame->ch_layout.nb_channels;
    if (frame->sample_rate <= 0 || frameChannels <= 0 || m_spec.freq <= 0 || m_spec.channels == 0)
        return 0;

    // The m_src fields hold the device's format at first, then the input format of the latest
    // resampler. A change builds a new one, and samples still held by the old one are lost.
    if (frame->sample_rate != m_srcRate || frameChannels != m_srcChannels || frame->format != m_srcFormat ||
        (wanted != frameSamples && !m_resampler))
    {
        swr_free(&m_resampler);
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, m_spec.channels);
        AVChannelLayout inLayout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frameChannels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        const int rc =
            swr_alloc_set_opts2(&m_resampler, &outLayout, AV_SAMPLE_FMT_S16, m_spec.freq, &inLayout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
        if (rc < 0 || !m_resampler || swr_init(m_resampler) < 0)
        {
            swr_free(&m_resampler);
            return 0;
        }
        m_srcRate = frame->sample_rate;
        m_srcChannels = frameChannels;
        m_srcFormat = frame->format;
    }

    if (!m_resampler)
    {
        // Played in place from the queue slot, which the queue's reserve of 1 keeps from being
        // refilled until the next Pop. Alignment 1 gives the exact size: 1024 stereo samples are
        // 4096 bytes.
        m_current = frame->data[0];
        return av_samples_get_buffer_size(nullptr, frameChannels, frameSamples,
                                          static_cast<AVSampleFormat>(frame->format), 1);
    }

    // From 44100 to 48000 Hz, 1024 samples scale to 1114; the 256 added leave room for rounding
    // and for samples the resampler held back.
    const std::int64_t scaled = static_cast<std::int64_t>(wanted) * m_spec.freq / frame->sample_rate;
    const std::int64_t capacity64 = scaled + 256;
    if (capacity64 > INT32_MAX / 8)
        return 0;
    const int capacity = static_cast<int>(capacity64);
    const int bufferSize =
        av_samples_get_buffer_size(nullptr, m_spec.channels, capacity, AV_SAMPLE_FMT_S16, 0);
    if (bufferSize < 0)
        return 0;
    if (wanted != frameSamples)
    {
        const int delta = static_cast<int>(static_cast<std::int64_t>(wanted - frameSamples) * m_spec.freq /
                                           frame->sample_rate);
        if (swr_set_compensation(m_resampler, delta, static_cast<int>(scaled)) < 0)
            return 0;
    }
    av_fast_malloc(&m_convBuffer, &m_convSize, static_cast<size_t>(bufferSize));
    if (!m_convBuffer)
        return AVERROR(ENOMEM);
    uint8_t* outPlanes[1] = {m_convBuffer};
    const int converted = swr_convert(m_resampler, outPlanes, capacity,
                                      const_cast<const uint8_t**>(frame->extended_data), frameSamples);
    if (converted < 0)
        return -1;
    // A full output may mean that samples are still waiting inside the resampler; initialising it
    // again discards them, so they do not pile up as delay.
    if (converted == capacity && swr_init(m_resampler) < 0)
        swr_free(&m_resampler);
    m_current = m_convBuffer;
    return converted * m_spec.channels * 2;
}

// Takes rate and channels from m_spec, so a device must have been opened first. When the buffer
// allocation fails, av_frame_free nulls the pointer and the result is null.
AVFrame* FrameSinkAudioPlayer::AllocS16Frame(int samples) const
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = m_spec.freq;
    frame->nb_samples = samples;
    av_channel_layout_default(&frame->ch_layout, m_spec.channels);
    if (av_frame_get_buffer(frame, 0) < 0)
        av_frame_free(&frame);
    return frame;
}

void FrameSinkAudioPlayer::ScaleS16(std::int16_t* samples, int count, int factor)
{
    for (int i = 0; i < count; ++i)
    {
        // A factor of 256 is unity and adding 128 rounds to nearest: factor 128 turns 1001 into
        // 501, and 512 turns 20000 into 40000, clamped to 32767.
        const int v = (factor * samples[i] + 128) >> 8;
        samples[i] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
    }
}
