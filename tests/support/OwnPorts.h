#pragma once
// Loopback ports of one test alone, for a case that needs a port to stay free (or held) until the
// code under test listens on it. A port the kernel hands out (a connection's own end, a listener
// on port 0) comes from its ephemeral range, so any process on the machine may take a port of
// that range the moment a test lets it go. These lie outside that range, and a block of them is
// claimed among parallel tests by an abstract Unix socket named after it, which goes with the
// claim (or the process).
#include <cstdint>

namespace vnsm_test
{
class OwnPorts
{
public:
    static constexpr int kBlock = 16; // ports per claim; blocks never overlap

    // `count` (up to kBlock) consecutive ports, free when claimed; First() is 0 when no block could
    // be claimed.
    explicit OwnPorts(int count);
    ~OwnPorts();
    OwnPorts(const OwnPorts&) = delete;
    OwnPorts& operator=(const OwnPorts&) = delete;

    std::uint16_t First() const { return m_first; }

private:
    int m_claim = -1;
    std::uint16_t m_first = 0;
};
} // namespace vnsm_test
