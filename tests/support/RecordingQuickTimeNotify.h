#pragma once
// The mirror window of an iPhone on USB as the connection sees it: both its notice interfaces
// written down in one order ("usbmuxd:0", "progress:25", "started", "finished:msg:usb",
// "stopped", ...), from any thread. `onEvent`, when set, runs inside each call before it is
// written down, on the caller's thread.
#include "mirror/ios/IQuickTimeUsb.h"
#include "tests/support/RecordingServerNotify.h"

#include <string>

namespace vnsm_test
{
class RecordingQuickTimeNotify : public IOS::IQuickTimeUsb, public RecordingServerNotify
{
public:
    void OnUsbProgress(int percent) override;
    void OnFinished(std::wstring message) override;
    void OnUsbMuxdState(bool run) override;

    // The capture's steps take longer than a connection's.
    bool WaitFor(const std::string& event, int times = 1, int ms = 20000)
    {
        return RecordingServerNotify::WaitFor(event, times, ms);
    }
};
} // namespace vnsm_test
