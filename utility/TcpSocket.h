#pragma once
// A thin IPv4 TCP socket. Copies name the same socket; nothing closes it but Close.
// Descriptors are close-on-exec, and sends never raise SIGPIPE.
#include "platform/win/WinSock.h"

#include <cstdint>
#include <netinet/in.h>

int SocketStartup();
int SocketCleanup();

class CTcpSocket
{
public:
    CTcpSocket() = default;
    explicit CTcpSocket(SOCKET s) : m_socket(s) {}

    // Address and port in host byte order; address 0 is any, port 0 lets the system choose.
    static CTcpSocket Listen(uint32_t address, uint16_t port, int backlog);
    static CTcpSocket Connect(uint32_t address, uint16_t port);

    // An invalid socket leaves errno saying why (ETIMEDOUT when no connection came in time).
    CTcpSocket Accept();
    CTcpSocket AcceptTimeout(int milliseconds);

    int Recv(void* buffer, int size);
    int RecvWaitAll(void* buffer, int size);
    // Reads exactly `length` bytes, each wait for data lasting at most `milliseconds`:
    // `length` when all arrived, 0 when a wait ran out (bytes read so far are lost),
    // -1 when the connection failed or the peer closed.
    int RecvAll(void* buffer, int length, int milliseconds);
    int SetRecvTimeout(int milliseconds);

    int Send(const void* data, int length);
    // The number of bytes sent (the whole length), or -1.
    int SendAll(const void* data, int length);

    // Also wakes a thread of this process that is blocked receiving or accepting on the socket.
    bool Shutdown(int how);
    // Shuts the socket down (so blocked readers return) and closes it. The object becomes
    // invalid: the descriptor number may be handed out again at once, so it must not be used
    // or closed a second time through this object.
    bool Close();

    bool IsValid() const { return m_socket != INVALID_SOCKET; }
    SOCKET GetHandle() const { return m_socket; }
    sockaddr_in GetPeerAddr() const;
    sockaddr_in GetLocalAddr() const;

    bool operator==(const CTcpSocket& other) const { return m_socket == other.m_socket; }
    bool operator<(const CTcpSocket& other) const
    {
        return static_cast<unsigned>(m_socket) < static_cast<unsigned>(other.m_socket);
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
};
