#pragma once
// The simulated phone as a child process of the test; one still running at the end is ended.
#include "utility/ProcessEx.h"

#include <string>
#include <vector>

namespace vnsm_test
{
struct FakePhoneProcess
{
    // Starts fake-phone with the arguments (the mode first).
    explicit FakePhoneProcess(const std::vector<std::wstring>& args);
    ~FakePhoneProcess();
    FakePhoneProcess(const FakePhoneProcess&) = delete;
    FakePhoneProcess& operator=(const FakePhoneProcess&) = delete;

    // The exit code once the phone ended; -1 when it still runs after a generous bound.
    int Exit();

    CProcessEx process;
    bool started = false;
};
} // namespace vnsm_test
