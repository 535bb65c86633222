/*
 * Fills in the codec parameters for a phone's sound from one of two header forms, then reads
 * packets, each a header followed by its payload, from the socket on a pump thread and feeds them
 * to RunPump. One of the two header methods has to succeed before Start, because the pump works
 * with the parameters and the socket they store. Stop only joins the thread, so a caller first
 * requests the stop and shuts the socket down, or it waits until the stream ends by itself.
 */
#include "mirror/android/AndroidPlayAudioStream.h"

#include "mirror/android/AndroidStreamWire.h"
#include "mirror/media/FFmpeg.h"

namespace Android
{
AndroidPlayAudioStream::~AndroidPlayAudioStream()
{
    if (m_pump.joinable())
    {
        RequestStop();
        m_socket.Shutdown(SD_BOTH);
        Stop();
    }
    avcodec_parameters_free(&m_params);
}

bool AndroidPlayAudioStream::AllocParameters()
{
    // A second header reuses the same allocation, so a pointer from CodecParameters stays good
    // until the destructor.
    if (!m_params)
        m_params = avcodec_parameters_alloc();
    return m_params != nullptr;
}

bool AndroidPlayAudioStream::SetScrcpyHeader(CTcpSocket socket, int codecId)
{
    // Forgets an earlier stop request, so a RequestStop counts only when it comes after the header
    // call.
    m_stop = false;
    if (!AllocParameters())
        return false;
    m_params->codec_type = AVMEDIA_TYPE_AUDIO;
    m_params->codec_id = static_cast<AVCodecID>(codecId);
    m_params->sample_rate = 48000;
    av_channel_layout_uninit(&m_params->ch_layout);
    m_params->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    m_params->format = AV_SAMPLE_FMT_S16;
    m_socket = socket;
    m_scrcpy = true;
    return true;
}

bool AndroidPlayAudioStream::ParseAppHeader(CTcpSocket socket, const std::uint8_t* header)
{
    m_stop = false;
    if (!AllocParameters() || header[0] != 's')
        return false;
    // Only the low half of the 64-bit rate counts.
    const std::uint32_t rate = static_cast<std::uint32_t>(ReadBigEndian64(header + 2));
    const int channels = header[10];
    // Checked before the first field is written, so a refused header changes none of them. Rate
    // bytes 00 00 00 00 00 00 BB 80 give 48000, which passes; a channel count of 0 or 9 does not.
    if (rate < MIN_APP_SAMPLE_RATE || rate > MAX_APP_SAMPLE_RATE || channels < 1 ||
        channels > MAX_APP_CHANNELS)
        return false;
    m_params->codec_type = AVMEDIA_TYPE_AUDIO;
    m_params->codec_id = AV_CODEC_ID_PCM_S16LE;
    m_params->sample_rate = static_cast<int>(rate);
    av_channel_layout_uninit(&m_params->ch_layout);
    av_channel_layout_default(&m_params->ch_layout, channels);
    m_params->format = AV_SAMPLE_FMT_S16;
    m_socket = socket;
    return true;
}

bool AndroidPlayAudioStream::Start()
{
    // Assigning to a std::thread that is still joinable would terminate the process.
    Stop();
    m_pump = std::thread(&AndroidPlayAudioStream::Pump, this);
    return true;
}

void AndroidPlayAudioStream::Stop()
{
    if (m_pump.joinable())
        m_pump.join();
}

void AndroidPlayAudioStream::Pump()
{
    // The app's audio socket is the connection's heartbeat: a silent phone has gone away.
    if (!m_scrcpy)
        m_socket.SetRecvTimeout(m_recvTimeout);
    RunPump(m_params, m_stop,
            [this](AVPacket* packet, StreamPacketInfo** info)
            {
                *info = nullptr;
                return ReadPacket(packet);
            });
}

bool AndroidPlayAudioStream::ReadPacket(AVPacket* packet)
{
    PacketHeader header;
    do
    {
        std::uint8_t bytes[PACKET_HEADER_SIZE];
        if (m_socket.RecvWaitAll(bytes, PACKET_HEADER_SIZE) != PACKET_HEADER_SIZE)
            return false;
        header = ParsePacketHeader(bytes);
    } while (header.size == 0);

    // Compared while still unsigned, so the cast to int below cannot turn a huge length negative.
    if (header.size > MAX_AUDIO_PACKET_SIZE)
        return false;
    const int size = static_cast<int>(header.size);
    if (m_payloads.NewPacket(packet, size) < 0)
        return false;
    if (m_socket.RecvWaitAll(packet->data, size) != size)
    {
        // The payload buffer is already attached to the packet; a short read has to release it
        // here.
        av_packet_unref(packet);
        return false;
    }
    // The server puts its configuration and key-frame flags in the top two bits; the app sends
    // the whole field as the timestamp.
    packet->pts = static_cast<std::int64_t>(m_scrcpy ? header.ptsFlags & PACKET_PTS_MASK : header.ptsFlags);
    return true;
}
} // namespace Android
