// The answer of "adb devices", as adb (a peer) prints it.
#include "mirror/android/AdbDeviceMonitor.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& device : Android::ParseAdbDevices(text))
    {
        // Every record is a serial taken whole from one line of the answer.
        if (device.serial.empty() || device.serial.find(L'\t') != std::wstring::npos)
            std::abort();
    }
    return 0;
}
