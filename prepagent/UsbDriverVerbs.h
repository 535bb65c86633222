#pragma once
// The agent's iPhone USB driver verbs. Both return an agent exit code.
#include <string>

// Only what an Apple device's USB serial can be: 1 to 64 hexadecimal digits and dashes.
bool IsValidSerial(const std::wstring& serial);
// Puts "libusb0" on the Apple device with that serial (any case): kAgentDone, kAgentFailed when
// the driver is already there or the installation failed, kAgentNoDevice, kAgentBadOption.
int InstallDriverVerb(const std::wstring& serial);
// Takes the "libusb0" driver off every Apple USB device node; always kAgentFailed, as the
// program has always been told.
int UninstallDriverVerb();
