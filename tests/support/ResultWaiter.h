#pragma once
// Receives a recording job's end: counts the calls and lets a test wait for the first.
#include "mirror/record/IEnCoderResult.h"
#include "tests/support/CallWaiter.h"

namespace vnsm_test
{
class ResultWaiter : public IEnCoderResult, public CallWaiter
{
public:
    void OnEnCodeFinished() override { Count(); }
};
} // namespace vnsm_test
