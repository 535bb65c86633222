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
};

} // namespace Android
