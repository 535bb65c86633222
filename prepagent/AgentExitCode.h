#pragma once
// The setup agent's exit codes. Linux keeps only 8 bits of an exit status, so a raw Win32 code
// would wrap (1792 would read as success): every result is mapped into this one fixed table.
// 126 and 127 are left to pkexec (authorisation dismissed or refused).
#include "platform/win/WinError.h"

enum AgentExitCode : int
{
    kAgentDone = 0,
    kAgentFailed = 1,         // no verb, driver already there, install failed, uninstall
    kAgentUnknownVerb = 2,
    kAgentBadOption = 3,      // an option missing or refused
    kAgentNoDevice = 4,
    kAgentUnknownService = 5,
    kAgentAccessDenied = 6,
    kAgentTimedOut = 7,
    kAgentStoreError = 8,
    kAgentNoInstaller = 9,
    kAgentOther = 10,         // the full code is printed
    kAgentUnsafeLocation = 11, // run as root from a file or folder others can change
    kAgentException = 255,    // an exception escaped, or a pending stop never ended
};

// A service call's result (0, a Win32 error, or -1 for a pending stop that did not end).
int AgentExitFromServiceResult(int result);
// A firewall call's result.
int AgentExitFromHresult(HRESULT hr);
