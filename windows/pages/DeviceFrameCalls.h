#pragma once
// What the device page asks of a mirror window, in one place.
#include <string>

class SDlgFrame;

namespace DeviceFrameCalls
{
// Android over USB: the frame's connection object and server launcher, started for the phone
// with the largest picture side asked of it; false when the frame has no such road.
bool StartAndroidUsb(SDlgFrame* frame, const std::wstring& name, const std::wstring& serial,
                     const std::wstring& maxSize);
// iPhone over USB: the frame's QuickTime connection, started for the UDID.
bool StartIPhoneUsb(SDlgFrame* frame, const std::wstring& name, const std::wstring& udid);
void SetPlayFps(SDlgFrame* frame, int fps);
void Teardown(SDlgFrame* frame);
// The frame's first picture has arrived.
bool IsStarted(SDlgFrame* frame);
} // namespace DeviceFrameCalls
