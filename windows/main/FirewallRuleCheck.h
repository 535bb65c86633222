#pragma once
// Whether the firewall store already lets the program receive: among the rules of that name, a
// TCP and a UDP rule that each cover the program (inbound, allow, its exact path), are enabled
// and hold both the private and the public profile. False when the store cannot be read.
#include "utility/FirewallPolicy.h"

#include <string>

bool ProgramFirewallRulesPresent(CFirewallPolicy& policy, const std::wstring& ruleName,
                                 const std::wstring& programPath);
