#pragma once
// What an iPhone mirrored over USB reports to its mirror window, besides the connection notices:
// called on the library's threads and on the capture thread.
#include <string>

namespace IOS
{
class IQuickTimeUsb
{
public:
    // Connection progress in percent.
    virtual void OnUsbProgress(int percent) = 0;
    // The connection ended: "" normally, "msg:usb" when it failed, "msg:recv" when the library
    // ended by an exception.
    virtual void OnFinished(std::wstring message) = 0;
    // The library wants the device daemon running (true) or ended (false); answered before
    // returning.
    virtual void OnUsbMuxdState(bool run) = 0;

protected:
    ~IQuickTimeUsb() = default;
};
} // namespace IOS
