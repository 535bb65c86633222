#pragma once
// What the USB server launcher reports to its mirror window, on the launcher thread.
#include "utility/TcpSocket.h"

#include <string>

namespace Android
{
class IUsbNotify
{
public:
    // 25, 50, 75 and 100 as the launch goes on.
    virtual void OnLaunchProgress(int percent) = 0;
    // Once per launch. The callee takes the three sockets (invalid ones where a connection did
    // not come) and owns them from then on; `error` is empty on success.
    virtual void OnServerResult(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio,
                                const std::wstring& error, std::wstring name) = 0;

protected:
    ~IUsbNotify() = default;
};
} // namespace Android
