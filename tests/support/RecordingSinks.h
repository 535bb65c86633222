#pragma once
// Sinks that write down what reaches them, for tests of the fan-out between streams, decoders
// and sinks. Either can be told to refuse.
#include "mirror/media/FrameSinkBase.h"
#include "mirror/media/PacketSinkBase.h"

#include <mutex>
#include <string>
#include <vector>

namespace TestMedia
{
class RecordingPacketSink : public PacketSinkBase
{
public:
    explicit RecordingPacketSink(std::vector<std::string>* journal = nullptr, std::string name = {})
        : m_journal(journal), m_name(std::move(name))
    {
    }
    bool Open(const AVCodecParameters* params) override;
    void Close() override;
    bool Push(AVPacket* packet, StreamPacketInfo* info) override;

    bool openResult = true;
    int refuseAt = -1; // the push with this index (from 0) is refused
    int opens = 0, closes = 0;
    std::vector<std::vector<unsigned char>> packets;
    std::vector<long long> pts; // of each packet pushed
    std::vector<bool> keys;     // whether each packet carried the key-frame flag

private:
    std::vector<std::string>* m_journal;
    std::string m_name;
};

class RecordingFrameSink : public FrameSinkBase
{
public:
    bool Open(AVCodecContext* context) override;
    void Close() override;
    bool Push(AVFrame* frame) override;

    // What the sink has seen so far (safe to read from another thread).
    std::vector<int> Numbers();
    int Opens();
    int Closes();

    bool openResult = true;
    int refuseAt = -1;
    int sampleRate = 0;    // of the frames pushed last (audio)
    long long samples = 0; // audio samples pushed

private:
    std::mutex m_lock;
    int m_opens = 0, m_closes = 0, m_pushes = 0;
    std::vector<int> m_numbers; // picture numbers read back, -1 for unreadable ones
};
} // namespace TestMedia
