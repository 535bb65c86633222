#pragma once
// The audio worker of a recording: on its own thread it takes the device's sound from the
// MediaCache, brings it to the recording volume and the encoder's frames (AudioFilter), encodes
// it and writes the packets. It keeps pace with the clock: silence fills the gaps, frames that
// would run more than three encoder frames ahead are dropped, and after a stall of more than
// three frames the track jumps forward to the clock.
#include "mirror/record/AudioFilter.h"
#include "mirror/record/EnCodeMission.h"

#include <cstdint>

class AudioEnCodeMission : public EnCodeMission
{
public:
    explicit AudioEnCodeMission(IWorkNotify* notify);
    ~AudioEnCodeMission();

    void SetVolume(int percent) { m_filter.SetVolume(percent); }

private:
    int Run() override;
    int TakeFiltered() override;
    const MCErrorInfo& FilterError() const override { return m_filter.GetLastError(); }
    int ProcessFrame(AVFrame* frame, bool flush);

    AudioFilter m_filter;
    std::int64_t m_nextPts = 0;
};
