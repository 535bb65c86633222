#include "windows/pages/DeviceFrameCalls.h"

#include "windows/mirror/SDlgFrame.h"

// The mirror window does not yet own a connection: there is nothing to start or tear down.
bool DeviceFrameCalls::StartAndroidUsb(SDlgFrame*, const std::wstring&, const std::wstring&, const std::wstring&)
{
    return false;
}

bool DeviceFrameCalls::StartIPhoneUsb(SDlgFrame*, const std::wstring&, const std::wstring&)
{
    return false;
}

void DeviceFrameCalls::SetPlayFps(SDlgFrame*, int) {}

void DeviceFrameCalls::Teardown(SDlgFrame*) {}

bool DeviceFrameCalls::IsStarted(SDlgFrame* frame)
{
    return frame && frame->IsMirrorStarted();
}
