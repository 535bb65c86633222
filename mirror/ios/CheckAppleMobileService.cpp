#include "mirror/ios/CheckAppleMobileService.h"

#include "utility/ServiceInfo.h"

namespace IOS
{
int CheckAppleMobileService()
{
    // Any state but stopped holds the device: a pending start or stop is not out of the way yet.
    ServiceInfo info;
    if (QueryServiceInfo(L"Apple Mobile Device Service", info) == 0)
        return info.stateText != L"Service stop" ? 1 : 0;
    ServiceInfo older;
    if (QueryServiceInfo(L"Apple Mobile Device", older) == 0 && older.stateText != L"Service stop")
        return 2;
    return 0;
}
} // namespace IOS
