#pragma once
// The agent's iPhone USB driver verbs. Both return an agent exit code.
#include <string>

// Takes the "libusb0" driver off every Apple USB device node; always kAgentFailed, as the
// program has always been told.
int UninstallDriverVerb();
