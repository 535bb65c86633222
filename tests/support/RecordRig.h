#pragma once
// One stream of a recording set up by hand (muxer, opened encoder, stream, header), so a test
// can run a single worker against it, plus the worker's end as the job would receive it.
#include "mirror/record/IWorkNotify.h"
#include "mirror/record/MCEnCoderBase.h"
#include "mirror/record/MCMuxerBase.h"
#include "tests/support/CallWaiter.h"

#include <memory>
#include <mutex>
#include <string>

namespace vnsm_test
{
class WorkEndWaiter : public IWorkNotify, public CallWaiter
{
public:
    void OnWorkEnd(int result) override
    {
        Count([&] { m_result = result; });
    }
    int Result() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_result;
    }

private:
    int m_result = 1;
};

struct RecordRig
{
    RecordRig() : RecordRig(std::make_unique<MCEnCoderBase>()) {}
    // With an encoder of the test's own (one that plays a slow machine, say).
    explicit RecordRig(std::unique_ptr<MCEnCoderBase> own) : m_own(std::move(own)), encoder(*m_own) {}

    MCMuxerBase muxer;

private:
    std::unique_ptr<MCEnCoderBase> m_own;

public:
    MCEnCoderBase& encoder;
    AVStream* stream = nullptr;

    // AAC, 44100 Hz stereo, as a recording's sound.
    bool OpenAudio(const std::string& path);
    // H.264 at crf 17 and 1/30 s, as a recording's picture.
    bool OpenVideo(const std::string& path, int width, int height);
    int Finish() { return muxer.WriteTrailer(); }

private:
    bool AddAndStart(const std::string& path);
};
} // namespace vnsm_test
