#pragma once
// The agent's service verbs. Only the services the program depends on may be started or
// stopped: "Bonjour Service" (avahi-daemon) and the Apple mobile-device service under either of
// its names (usbmuxd), in any ASCII case; any other name is refused as unknown. Both return an
// agent exit code.
#include <string>

bool IsAgentService(const std::wstring& name);
int StartServiceVerb(const std::wstring& name);
// Stops the service after its running dependents.
int StopServiceVerb(const std::wstring& name);
