#pragma once
#include "mirror/android/InjectBase.h"

namespace Android
{

// Where input messages are queued for the phone: the control stream.
class IControlMsgQueue
{
public:
    virtual ~IControlMsgQueue() = default;
    // True when the queue took the message and now owns it; on false the caller deletes it.
    virtual bool PushMsg(InjectBase* msg) = 0;
    // Takes the message even from a full queue: the release of a touch or key whose press went
    // out, which must never be lost. Same ownership rule as PushMsg.
    virtual bool PushReleaseMsg(InjectBase* msg) = 0;
};

} // namespace Android
