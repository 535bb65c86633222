#pragma once
// The mirror window's connection notice as the end-to-end tests build it: the volume goes to
// its sound output, and every notice is recorded.
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "tests/support/RecordingServerNotify.h"

namespace vnsm_test
{
class WindowServerNotify : public RecordingServerNotify
{
public:
    explicit WindowServerNotify(FrameSinkAudioPlayer& player) : m_player(player) {}
    void OnVolume(int volume) override
    {
        m_player.SetVolume(volume);
        RecordingServerNotify::OnVolume(volume);
    }

private:
    FrameSinkAudioPlayer& m_player;
};
} // namespace vnsm_test
