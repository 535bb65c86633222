#pragma once
// A recording worker tells its job that it has ended: 0 after a clean stop and flush, or the
// negative FFmpeg code that ended it. Called once per started worker, as the last thing its
// thread does.
class IWorkNotify
{
public:
    virtual void OnWorkEnd(int result) = 0;

protected:
    ~IWorkNotify() = default;
};
