#pragma once

namespace IOS
{
// Whether Apple's mobile-device service is in the way of the USB driver: 1 when "Apple Mobile
// Device Service" exists and is not stopped, 2 when that one does not exist but "Apple Mobile
// Device" exists and is not stopped, else 0.
int CheckAppleMobileService();
} // namespace IOS
