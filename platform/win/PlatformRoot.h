#pragma once
// The one folder under which the file-backed stand-ins (service table, firewall rules, ...)
// keep their data: $VNSM_PLATFORM_ROOT, else VNScreenMirroring/platform under the user's XDG
// data folder. The main program and PrepAgent share it, so every store in it locks its files.
#include <string>

namespace PlatformRoot
{
std::string Folder();

// Folder() joined with a relative path.
std::string Path(const std::string& relative);

// The folder of the machine-wide stores that the program reads and only the elevated PrepAgent
// changes (firewall rules, service table, USB driver assignments): $VNSM_PLATFORM_ROOT, else a
// fixed root-owned folder. pkexec starts the agent with root's home and none of the user's
// variables, so a per-user default would give the two programs two different stores.
std::string MachineFolder();
std::string MachinePath(const std::string& relative);

// Creates a folder and its parents; returns 0 or the errno of the failed step.
int MakeFolders(const std::string& folder);
} // namespace PlatformRoot
