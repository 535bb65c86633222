#pragma once
// A recording or screenshot job has ended: the trailer is written, the file checked and the
// job's error record final. Called once per started job on the last worker's thread; return
// promptly and never destroy the job from here (post a message instead).
class IEnCoderResult
{
public:
    virtual void OnEnCodeFinished() = 0;

protected:
    ~IEnCoderResult() = default;
};
