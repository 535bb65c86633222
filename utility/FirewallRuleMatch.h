#pragma once
// Whether a firewall rule lets a program receive on a protocol: an inbound allow rule of that
// protocol whose program path is exactly the path (Linux paths are case-sensitive). A blocking
// or outbound rule of the same program never counts. The setup agent and the main window's
// check both decide through this one predicate.
#include "platform/win/NetFw.h"

#include <string>

bool FirewallRuleCoversProgram(INetFwRule* rule, const std::wstring& path, long protocol);
