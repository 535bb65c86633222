/*
 * Forwards the device page's requests to a mirror window. Both USB starters have the frame create
 * its connection object first and return false when the frame is null or creates none.
 */
#include "windows/pages/DeviceFrameCalls.h"

#include "mirror/android/USBServerManager.h"
#include "mirror/ios/UsbQuickTime.h"
#include "windows/mirror/SDlgFrame.h"

bool DeviceFrameCalls::StartAndroidUsb(SDlgFrame* frame, const std::wstring& name, const std::wstring& serial,
                                       const std::wstring& maxSize)
{
    Android::USBServerManager* server = frame ? frame->CreateUsbServerManager(name) : nullptr;
    if (!server)
        return false;
    // The session and the size option are in place before Start, whose arguments carry neither.
    frame->StartAndroidSession(false);
    server->Options().max_size = maxSize;
    server->Start(serial, name);
    return true;
}

bool DeviceFrameCalls::StartIPhoneUsb(SDlgFrame* frame, const std::wstring& name, const std::wstring& udid)
{
    IOS::UsbQuickTime* usb = frame ? frame->CreateQuickTimeSession(name) : nullptr;
    if (!usb)
        return false;
    usb->Start(udid);
    return true;
}

void DeviceFrameCalls::SetPlayFps(SDlgFrame* frame, int fps)
{
    frame->SetPlayFps(fps);
}

void DeviceFrameCalls::Teardown(SDlgFrame* frame)
{
    frame->Teardown();
}

// A null frame counts as not started; SetPlayFps and Teardown need a real one.
bool DeviceFrameCalls::IsStarted(SDlgFrame* frame)
{
    return frame && frame->IsMirrorStarted();
}
