#include "platform/qvairplay/QvAirPlay.h"

#include "platform/qvairplay/MutilPlayServer.h"

QVAIRPLAY_API IMutilPlayServer* Qv_MutilPlayCreate()
{
    return new (std::nothrow) QvStandIn::MutilPlayServer();
}

QVAIRPLAY_API void Qv_MutilPlayDestory(IMutilPlayServer* server)
{
    delete static_cast<QvStandIn::MutilPlayServer*>(server);
}

// The USB capture is not simulated yet: every connection fails.
QVAIRPLAY_API int Qv_ConnectUsbDevices(UsbIPhoneBase* device, IAirPlayUsbInstance* instance)
{
    (void)device;
    (void)instance;
    return 1;
}
