#pragma once
// Every test process (and bench) started by ctest takes a process group of its own before main,
// and a watcher ends that group once the test process is gone, however it ended: a test that
// crashes takes its Xvfb, sound server, simulated devices, setup agent and program with it, and
// none of them keeps ctest's output pipe open after it. A second watcher stays in ctest's group
// and passes a Ctrl-C, SIGTERM or hang-up that reaches it on to the test's group (which it ends
// if the test is still there a moment later). A process that already leads its
// group (started from a shell, possibly in a pipeline) is left as it is, and so is a test program
// started by a test (VNSM_TEST_PROCESS_GROUP names the group it is in).
#include <sys/types.h>

namespace vnsm_test
{
// The group the test process leads, or 0 when it took none.
pid_t TestProcessGroup();
} // namespace vnsm_test

// Linked into every program that links the test support (see tests/CMakeLists.txt).
extern "C" int vnsm_test_process_group_anchor;
