#pragma once
// One entry of the device list: a phone on USB (Android through adb, an iPhone through its USB
// driver) or a wireless connection of the Android or iOS page. The pages also send it with
// UM_DEVICE_ITEM_STATE to report a wireless connection's state.
#include <cstdint>
#include <string>

class SDlgFrame;

enum DeviceItemState : std::int32_t
{
    kDeviceIdle = 0,
    kDeviceMirroring = 1,
    kDeviceConnecting = 2,
    kDeviceError = 3,
    kDeviceRemove = 4, // only in UM_DEVICE_ITEM_STATE: drop the wireless entry
};

struct DeviceItem
{
    std::wstring name;
    std::wstring serial; // adb serial or UDID: how a scan finds the entry again
    bool paired = false;
    bool iPhone = false;
    bool driverMissing = false;
    std::int32_t state = kDeviceIdle;
    SDlgFrame* frame = nullptr; // not owned
    // Names the entry for a press that is handled after the list may have been rebuilt; given by
    // the adapter when the entry joins the list, kept while it stays.
    std::uint64_t key = 0;
};
