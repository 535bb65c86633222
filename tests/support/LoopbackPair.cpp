/*
 * Connects two sockets through a short-lived listener and keeps both ends. A failed step leaves an
 * end invalid for IsValid to report.
 */
#include "tests/support/LoopbackPair.h"

#include <arpa/inet.h>

namespace vnsm_test
{
LoopbackPair::LoopbackPair()
{
    CTcpSocket listener = CTcpSocket::Listen(INADDR_LOOPBACK, 0, 1);
    if (!listener.IsValid())
        return;
    // Port 0 above let the system choose, so the real port is read back here. Connecting before
    // accepting works on one thread because the listen backlog completes the handshake.
    m_pc = CTcpSocket::Connect(INADDR_LOOPBACK, ntohs(listener.GetLocalAddr().sin_port));
    if (m_pc.IsValid())
        m_phone = listener.AcceptTimeout(5000);
    listener.Close();
}

LoopbackPair::~LoopbackPair()
{
    PhoneCloses();
    if (!m_pcTaken && m_pc.IsValid())
        m_pc.Close();
}

CTcpSocket LoopbackPair::TakePc()
{
    m_pcTaken = true;
    return m_pc;
}

bool LoopbackPair::PhoneSends(const std::vector<std::uint8_t>& bytes)
{
    const int size = static_cast<int>(bytes.size());
    return m_phone.SendAll(bytes.data(), size) == size;
}

void LoopbackPair::PhoneCloses()
{
    if (m_phone.IsValid())
        m_phone.Close();
}
} // namespace vnsm_test
