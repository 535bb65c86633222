#pragma once
// The requests an Android connection makes of the Wi-Fi server that runs its phone's handshake:
// the user accepted the phone, or the connection is stopping. The server queues them and
// answers on its own thread.
#include "utility/TcpSocket.h"

namespace Android
{
class IWifiClientRequests
{
public:
    virtual void AcceptClient(CTcpSocket client) = 0;
    virtual void CloseClient(CTcpSocket client) = 0;

protected:
    ~IWifiClientRequests() = default;
};
} // namespace Android
