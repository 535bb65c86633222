/*
 * Exports the library's C entry points: they make and free the receiver, run a USB capture and
 * report both parts as simulated.
 */
#include "platform/qvairplay/QvAirPlay.h"

#include "platform/qvairplay/MutilPlayServer.h"
#include "platform/qvairplay/UsbCapture.h"

QVAIRPLAY_API IMutilPlayServer* Qv_MutilPlayCreate()
{
    return new (std::nothrow) QvStandIn::MutilPlayServer();
}

QVAIRPLAY_API void Qv_MutilPlayDestory(IMutilPlayServer* server)
{
    // The interface's destructor is protected and not virtual, so the delete must name the
    // concrete class.
    delete static_cast<QvStandIn::MutilPlayServer*>(server);
}

QVAIRPLAY_API int Qv_ConnectUsbDevices(UsbIPhoneBase* device, IAirPlayUsbInstance* instance)
{
    return QvStandIn::ConnectUsbDevice(device, instance);
}

QVAIRPLAY_API int Qv_SimulatedParts()
{
    return QV_SIMULATED_RECEIVER | QV_SIMULATED_USB_CAPTURE;
}
