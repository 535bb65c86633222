#pragma once
// The video worker of a recording or screenshot: on its own thread it samples the newest
// picture and the paint layer of the MediaCache once per encoder tick (1/30 s of the clock),
// lays the layer over the picture, brings it to the encoder's size and orientation
// (VideoFilter), encodes it and writes the packets. Frames carry their tick as pts, so a slow
// pass skips ticks and the recording keeps its real length. The first pass always runs, so a
// worker stopped right after its start still encodes one picture (a screenshot).
#include "mirror/record/EnCodeMission.h"
#include "mirror/record/VideoFilter.h"

class VideoEnCodeMission : public EnCodeMission
{
public:
    explicit VideoEnCodeMission(IWorkNotify* notify);
    ~VideoEnCodeMission();

private:
    int Run() override;
    int TakeFiltered() override;
    const MCErrorInfo& FilterError() const override { return m_filter.GetLastError(); }
    void OnEncodedPacket(AVPacket* packet) override;
    int ProcessFrame(AVFrame* picture, AVFrame* paint, bool flush);

    VideoFilter m_filter;
    std::int64_t m_firstPts = 0; // pts of the run's first packet (its first picture)
    std::int64_t m_packets = 0;  // packets of this run so far
};
