#pragma once
// A network namespace of the test's own, with only loopback up, so multicast and fixed ports
// never reach the machine's networks or other tests. Enter it first thing in a test, before any
// thread starts: threads and child programs started afterwards live in it.
#include <string>

namespace vnsm_test
{
// False (with the reason) when the system does not allow it, e.g. without root.
bool EnterNetNamespace(std::string* why = nullptr);
} // namespace vnsm_test
