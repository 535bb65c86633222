#pragma once
// The firewall rules the main window looks for at start-up, put in the store under the current
// VNSM_PLATFORM_ROOT for a program, so a test that starts the main window is asked nothing.
#include <string>

namespace vnsm_test
{
// `programPath` empty: the running test program. False when a rule could not be added.
bool SeedProgramFirewallRules(const std::wstring& programPath = L"");
} // namespace vnsm_test
