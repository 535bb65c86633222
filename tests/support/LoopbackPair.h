#pragma once
// A connected TCP pair on 127.0.0.1: the PC's end for the code under test and the phone's end
// for the test. The phone's end is closed at destruction, the PC's end too unless it was taken.
#include "utility/TcpSocket.h"

#include <cstdint>
#include <vector>

namespace vnsm_test
{
class LoopbackPair
{
public:
    LoopbackPair();
    ~LoopbackPair();
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    bool IsValid() const { return m_pc.IsValid() && m_phone.IsValid(); }
    // Hands the PC's end over to a new owner.
    CTcpSocket TakePc();
    bool PcTaken() const { return m_pcTaken; }
    CTcpSocket& Pc() { return m_pc; }
    CTcpSocket& Phone() { return m_phone; }

    bool PhoneSends(const std::vector<std::uint8_t>& bytes);
    // The phone hangs up (the PC's reads then fail).
    void PhoneCloses();

private:
    CTcpSocket m_pc;
    CTcpSocket m_phone;
    bool m_pcTaken = false;
};
} // namespace vnsm_test
