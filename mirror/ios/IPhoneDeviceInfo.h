#pragma once
// An iPhone or iPad on USB as the device page lists it.
#include <string>

namespace IOS
{
struct IPhoneDeviceInfo
{
    std::wstring udid;
    // The device's own name, else the UDID; with the missing-driver note when libusb0 is false.
    std::wstring name;
    bool libusb0 = false;
    bool paired = false;
};
} // namespace IOS
