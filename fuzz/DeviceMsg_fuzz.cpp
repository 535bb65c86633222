// Messages from the phone on the control socket, taken one after another as the receiver does.
#include "mirror/android/ControlMsgCodec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    while (at < size)
    {
        Android::DeviceMsg msg;
        const int taken = Android::ParseDeviceMsg(data + at, size - at, msg);
        if (taken <= 0)
            break;
        // A message never claims more than there is.
        if (static_cast<std::size_t>(taken) > size - at)
            std::abort();
        at += static_cast<std::size_t>(taken);
    }
    return 0;
}
