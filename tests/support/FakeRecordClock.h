#pragma once
// A clock for the recording workers that only moves when they wait. The audio worker's sleep
// moves it at once (and, to play a slow machine, every reading may add a fixed step). The video
// worker's ticker sleeps until its next tick, but time reaches that tick only once the video
// worker has nothing to encode or is itself waiting in Block (an encoder that takes a scripted
// time): the worker's own work takes no time, and a run is the same on an idle or a busy
// machine. A hook runs after each move on the moving thread, so a test can feed the cache or
// stop a worker at a given time.
#include "mirror/record/RecordClock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vnsm_test
{
class FakeRecordClock
{
public:
    RecordClock Clock();

    std::int64_t Now() const;
    void Advance(std::int64_t us);
    // Microseconds added at every reading.
    void SetStep(std::int64_t us);
    // Called by a scripted encoder on the video worker's thread: returns once the clock has
    // moved `us` on. After FreeRun it returns at once.
    void Block(std::int64_t us);
    // No ticker runs any more (the worker was stopped): nothing holds the clock back.
    void FreeRun();

    // Set before the worker starts.
    std::function<void(std::int64_t nowUs)> afterSleep;

private:
    void SleepUntil(std::int64_t us);
    void SetIdle(bool idle);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::int64_t m_us = 1'000'000'000;
    std::int64_t m_step = 0;
    bool m_workerBusy = true;     // the video worker runs (not waiting for a picture or in Block)
    std::int64_t m_workerWake = -1; // the video worker waits in Block until then
    bool m_freeRun = false;
};
} // namespace vnsm_test
