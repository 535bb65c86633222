#pragma once
// Brings recorded sound to the audio encoder: a filter graph converts it to the encoder's sample
// format, rate and layout at the recording volume, and a sample FIFO cuts the result into
// frames of exactly the encoder's frame size. Used by one worker thread; only SetVolume may be
// called from another.
#include "mirror/record/MCErrorInfo.h"

#include <atomic>
#include <cstdint>
#include <string>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

class AudioFilter
{
public:
    AudioFilter() = default;
    ~AudioFilter();
    AudioFilter(const AudioFilter&) = delete;
    AudioFilter& operator=(const AudioFilter&) = delete;

    // Takes the encoder's format as input and output format and allocates the FIFO; drops a
    // graph and samples left from an earlier run.
    int Init(AVCodecContext* encoder);
    // Percent; the graph is rebuilt with it at the next frame.
    void SetVolume(int percent) { m_requestedVolume.store(percent); }
    // Moves the frame's data into the graph, rebuilding the graph first when the frame's format
    // or the volume changed.
    int SendFilterFrame(AVFrame* frame);
    // 0 when `out` holds exactly one encoder frame; AVERROR(EAGAIN) when there is not enough.
    int GetFilterFrame(AVFrame* out);
    // A new silent frame of `durationUs` in the input format; the caller frees it.
    int MakeEmptyVoice(std::int64_t durationUs, AVFrame** out);

    const MCErrorInfo& GetLastError() const { return m_error; }
    bool HasGraph() const { return m_graph != nullptr; }
    int GraphVolume() const { return m_graphVolume; }
    int FrameSize() const { return m_frameSize; }
    int BufferedSamples() const;

    // The abuffer arguments for a format.
    static std::string SourceArgs(int sampleRate, int sampleFormat, int channels);
    // The graph text between source and sink at a volume other than 100.
    static std::string VolumeText(int percent);

private:
    int InitGraph();
    void FreeGraph();
    int ReadFifo(AVFrame* out);
    int WriteFifo(AVFrame* frame);
    // Records results other than 0, EAGAIN and EOF.
    int Check(int result, const char* where);

    MCErrorInfo m_error;
    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_source = nullptr;
    AVFilterContext* m_sink = nullptr;
    int m_inRate = 0;
    int m_inFormat = -1;
    int m_inChannels = 0;
    int m_outRate = 0;
    int m_outFormat = -1;
    int m_outChannels = 0;
    std::uint64_t m_outLayout = 0;
    int m_frameSize = 0;
    AVAudioFifo* m_fifo = nullptr;
    std::atomic<int> m_requestedVolume{100};
    int m_graphVolume = 100;
};
