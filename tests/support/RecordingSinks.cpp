/*
 * Records what packet and frame sinks are given and returns preset answers. Packet sinks that
 * share a journal show the order of calls between them, and its owner must keep it alive as long
 * as they use it. The frame sink updates its record under a mutex.
 */
#include "tests/support/RecordingSinks.h"

#include "mirror/media/FFmpeg.h"
#include "tests/support/FrameNumberPicture.h"

namespace TestMedia
{
bool RecordingPacketSink::Open(const AVCodecParameters*)
{
    ++opens;
    if (m_journal)
        m_journal->push_back(m_name + ".open");
    return openResult;
}

void RecordingPacketSink::Close()
{
    ++closes;
    if (m_journal)
        m_journal->push_back(m_name + ".close");
}

bool RecordingPacketSink::Push(AVPacket* packet, StreamPacketInfo*)
{
    const int index = static_cast<int>(packets.size());
    // The bytes are copied, so the record outlives the caller's packet.
    packets.emplace_back(packet->data, packet->data + packet->size);
    pts.push_back(packet->pts);
    keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
    if (m_journal)
        m_journal->push_back(m_name + ".push");
    // A refused push is recorded too. With refuseAt = 2, the third push returns false and later
    // ones true; -1 matches no index.
    return index != refuseAt;
}

bool RecordingFrameSink::Open(AVCodecContext*)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_opens;
    return openResult;
}

void RecordingFrameSink::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_closes;
}

bool RecordingFrameSink::Push(AVFrame* frame)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int index = m_pushes++;
    // Audio frames carry a sample count; a frame without one is read as a numbered picture.
    if (frame->nb_samples > 0)
    {
        sampleRate = frame->sample_rate;
        samples += frame->nb_samples;
    }
    else
        m_numbers.push_back(ReadPictureNumber(frame));
    return index != refuseAt;
}

std::vector<int> RecordingFrameSink::Numbers()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_numbers;
}

int RecordingFrameSink::Opens()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_opens;
}

int RecordingFrameSink::Closes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closes;
}
} // namespace TestMedia
