#pragma once
// What the AirPlay receiver asks its owner (the iOS page). All three come on threads of the
// AirPlay library.
#include <cstdint>
#include <string>

namespace IOS
{
class AirPlayPlayManager;

class IAirPlayConnectNotify
{
public:
    // True admits the sender; the key bytes are valid during the call only.
    virtual bool OnConnectRequest(int id, const std::uint8_t* key, int keyLength) = 0;
    // A connection object with its notify set and its streams connected, or null to refuse.
    // The receiver initialises it once this returns; from then on the window may stop and
    // delete it whenever it likes, as its WaitStop and destructor wait until the receiver no
    // longer reaches it.
    virtual AirPlayPlayManager* OnNewConnection(int id, const std::wstring& name) = 0;
    // The connection is gone and its object, if any, is out of the receiver's map.
    virtual void OnDisconnected(int id) = 0;

protected:
    ~IAirPlayConnectNotify() = default;
};
} // namespace IOS
