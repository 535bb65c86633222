#pragma once
// Who holds a local TCP port, and ending such a holder: the device page frees the port of the
// USB multiplexing daemon before it starts its own.
#include <string>
#include <sys/types.h>
#include <vector>

// The processes with an IPv4 TCP socket on the local port, in any state (those whose sockets
// this user may not see are missing). Empty when the table cannot be read.
std::vector<pid_t> GetTcpPortOwners(unsigned short port);
// The program a process runs (its executable's path), or empty.
std::wstring GetProcessProgram(pid_t pid);
// Ends the process (exit as by a kill); false when it cannot.
bool KillProcessById(pid_t pid);
