#pragma once
// What the Wi-Fi server asks of the Android page: a connection object for a phone that has
// identified itself, and the end of every handshake. Both run on the server's thread.
#include <memory>
#include <string>

namespace Android
{
class AndroidPlayManager;

class IConnectNotify
{
public:
    // The connection object, started in companion-app mode, or null to refuse the phone. The
    // server keeps a share of it until it has reported the phone's end, so the phone's window
    // may stop it and let it go at any time.
    virtual std::shared_ptr<AndroidPlayManager> OnNewConnection(std::wstring deviceName) = 0;
    // `object` is null for a phone that never got one, and lives at least until this returns;
    // an empty reason means the media sockets were handed over.
    virtual void OnDisconnected(AndroidPlayManager* object, const std::wstring& reason,
                                std::wstring deviceName) = 0;
};
} // namespace Android
