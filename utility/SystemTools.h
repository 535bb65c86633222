#pragma once
// The system's own tools (package managers, systemctl), started by absolute path from the
// system's program folders. The setup agent locks the whole process to those folders when it
// runs as root: from then on a bare program name is looked up only there (never beside the
// program, never along the caller's PATH), and the VNSM_ variables that name other tools for
// tests are ignored.
#include <string>

class CSystemTools
{
public:
    // The folders searched, in order (those of pkexec's PATH).
    static constexpr const char* kFolders[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};

    static void LockToSystemFolders();
    static bool IsLocked();

    // The full path of `name` in the first system folder that holds it as a runnable file;
    // empty when none does or the name holds a slash.
    static std::string Find(const std::string& name);
    // The value of a variable that names a tool in tests; null when it is unset or the process
    // is locked.
    static const char* Override(const char* variable);
};
