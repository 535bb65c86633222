#pragma once
// The merge of one device scan into the wired entries of the device list, as a pure function:
// entries of phones still present keep their state and window, new phones join idle, and an
// entry in error stays (with its window) until a forced refresh closes that window.
#include "mirror/android/AdbDeviceMonitor.h"
#include "mirror/ios/IPhoneDeviceInfo.h"
#include "windows/pages/DeviceItem.h"

#include <vector>

struct DeviceScanMerge
{
    std::vector<DeviceItem> wired;
    std::vector<DeviceItem> wireless;
    // Windows of entries in error that a forced merge closes, in list order.
    std::vector<SDlgFrame*> framesToClose;
};

DeviceScanMerge MergeDeviceScan(std::vector<DeviceItem> wired, std::vector<DeviceItem> wireless,
                                std::vector<Android::AdbDevice> adb, std::vector<IOS::IPhoneDeviceInfo> iphones,
                                bool force);
