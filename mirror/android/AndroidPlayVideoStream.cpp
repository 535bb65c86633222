/*
 * Reads a phone's video header, then turns the socket's byte stream into packets on a pump thread
 * and feeds them to RunPump. ReadHeader has to succeed before Start, as it stores the socket, the
 * codec parameters and the mode that decides how timestamps are read. The current picture size
 * starts from the header and is updated from the stream itself when a packet may bring a new one.
 * Stop only joins, so the pump must be woken first by shutting the socket down.
 */
#include "mirror/android/AndroidPlayVideoStream.h"

#include "mirror/android/AndroidStreamWire.h"
#include "mirror/media/FFmpeg.h"
#include "utility/winutil/WinUtil.h"

using namespace Android;

AndroidPlayVideoStream::~AndroidPlayVideoStream()
{
    // An owner that never stopped the stream: wake the pump the way the owner would have.
    if (m_pump.joinable())
    {
        RequestStop();
        m_socket.Shutdown(SD_BOTH);
        Stop();
    }
    avcodec_parameters_free(&m_params);
}

bool AndroidPlayVideoStream::ReadHeader(CTcpSocket socket, bool scrcpy)
{
    m_stop = false;
    m_socket = socket;
    std::uint8_t header[VIDEO_HEADER_SIZE_SCRCPY];
    const int size = scrcpy ? VIDEO_HEADER_SIZE_SCRCPY : VIDEO_HEADER_SIZE_APP;
    if (m_socket.RecvAll(header, size, STREAM_HEADER_WAIT_MS) != size)
        return false;

    int codecId = AV_CODEC_ID_H264;
    int width = 0, height = 0;
    if (scrcpy)
    {
        codecId = WinUtil::ScrcpyToAVCodecID(ReadBigEndian32(header + 64));
        // The fields start after the first 64 bytes: here a codec code and two 32-bit sizes, in
        // the app's form two 16-bit sizes. App bytes 04 38 at offset 64 give a width of 1080.
        width = static_cast<int>(ReadBigEndian32(header + 68));
        height = static_cast<int>(ReadBigEndian32(header + 72));
    }
    else
    {
        width = ReadBigEndian16(header + 64);
        height = ReadBigEndian16(header + 66);
    }
    // The size is kept in 16 bits, so a value outside 1 to 65535 leaves the previous one standing.
    // A 32-bit field with its top bit set became negative above and fails here too.
    if (width > 0 && width <= 0xFFFF && height > 0 && height <= 0xFFFF)
        m_size.Set(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    if (m_params)
        return true;
    m_params = avcodec_parameters_alloc();
    if (!m_params)
        return false;
    m_params->codec_type = AVMEDIA_TYPE_VIDEO;
    m_params->format = AV_PIX_FMT_YUV420P;
    m_params->codec_id = static_cast<AVCodecID>(codecId);
    m_params->width = width;
    m_params->height = height;
    m_scrcpy = scrcpy;
    return true;
}

bool AndroidPlayVideoStream::Start()
{
    Stop();
    m_pump = std::thread(&AndroidPlayVideoStream::Pump, this);
    return true;
}

void AndroidPlayVideoStream::Stop()
{
    if (m_pump.joinable())
        m_pump.join();
}

void AndroidPlayVideoStream::Pump()
{
    RunPump(m_params, m_stop,
            [this](AVPacket* packet, StreamPacketInfo** info)
            {
                *info = nullptr;
                return ReadPacket(packet);
            });
}

bool AndroidPlayVideoStream::ReadPacket(AVPacket* packet)
{
    // True once the packet holds a part that still waits for its successor. A 30-byte part marked
    // for merging and a 1000-byte part after it leave as one packet of 1030 bytes, the second part
    // written at offset 30.
    bool merging = false;
    for (;;)
    {
        std::uint8_t bytes[PACKET_HEADER_SIZE];
        if (m_socket.RecvWaitAll(bytes, PACKET_HEADER_SIZE) != PACKET_HEADER_SIZE)
            break;
        const PacketHeader header = ParsePacketHeader(bytes);
        // An empty packet carries nothing, and to a decoder it would mean the end of the stream.
        if (header.size == 0)
            continue;
        const std::uint32_t offset = merging ? static_cast<std::uint32_t>(packet->size) : 0;
        // The merged total is bounded too, or a chain of merge headers would grow without end.
        if (header.size > MAX_VIDEO_PACKET_SIZE || header.size > MAX_VIDEO_PACKET_SIZE - offset)
            break;
        const int size = static_cast<int>(header.size);
        // Growing keeps the bytes already received but may move the buffer, so packet->data is
        // read again only afterwards.
        if ((merging ? av_grow_packet(packet, size) : m_payloads.NewPacket(packet, size)) < 0)
            break;

        const bool merge = header.ptsFlags == PACKET_MERGE_WITH_NEXT;
        std::int64_t pts = static_cast<std::int64_t>(header.ptsFlags);
        if (m_scrcpy)
        {
            // Configuration data has no display time of its own; other packets lose the flag bits,
            // which would otherwise inflate the timestamp.
            pts = (header.ptsFlags & PACKET_FLAG_CONFIG)
                      ? AV_NOPTS_VALUE
                      : static_cast<std::int64_t>(header.ptsFlags & PACKET_PTS_MASK);
            if (header.ptsFlags & PACKET_FLAG_KEY_FRAME)
                packet->flags |= AV_PKT_FLAG_KEY;
        }
        if (size > 0 && m_socket.RecvWaitAll(packet->data + offset, size) != size)
            break;
        // A merged packet ends up with the timestamp of its last part.
        packet->pts = merge ? AV_NOPTS_VALUE : pts;
        if (!merge)
        {
            // A merged packet counts as configuration because its first part was sent to be joined
            // to the next. In app mode this is what leads to a probe, as the key flag is set above
            // only in scrcpy mode.
            UpdateSize(packet, merging || (m_scrcpy && (header.ptsFlags & PACKET_FLAG_CONFIG)));
            return true;
        }
        merging = true;
    }
    // Each failure lands here, so a partly merged packet is released rather than delivered.
    av_packet_unref(packet);
    return false;
}

void AndroidPlayVideoStream::UpdateSize(const AVPacket* packet, bool configuration)
{
    // A new size starts with new parameters and a key frame; other pictures cannot change it.
    if (!configuration && !(packet->flags & AV_PKT_FLAG_KEY))
        return;
    int width = 0, height = 0;
    // A failed probe or a size beyond 16 bits leaves the last known size in place.
    if (m_params && m_probe.Probe(m_params->codec_id, packet->data, packet->size, width, height) &&
        width <= 0xFFFF && height <= 0xFFFF)
        m_size.Set(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
}
