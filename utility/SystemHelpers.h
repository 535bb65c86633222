#pragma once
// What the program asks the system about itself or changes for the current user: start with the
// session (an XDG autostart entry), processor and version tests, shortcuts (.desktop files),
// power, the drive list, the Internet state and a semaphore release that waits out a full one.
#include "platform/win/Handle.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A file's version: major, minor, build, revision; all 0 when the file carries none.
struct FileVersion
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t revision = 0;
};

// Starting with the session: the entry <startup folder>/<valueName>.desktop runs the command
// (the program's full path). False for an empty name or command, a name that is no file name,
// or when the entry cannot be written or removed; removing an absent entry succeeds.
bool SetAutoRun(bool set, const std::wstring& valueName, const std::wstring& command);
// True when the entry exists and can be read (whatever program it starts).
bool IsAutoRun(const std::wstring& valueName);

// True for a 32-bit build running on a 64-bit x86 kernel.
bool IsWow64();

// Linux files carry no version resource; a shared library carries its version in its real name
// (libfoo.so.1.2.3 after its links are followed), and that is what is read.
FileVersion GetFileVersion(const std::wstring& path);
// Reads the numbers after ".so." of a library file name; false when there are none.
bool ParseLibraryVersion(const std::string& fileName, FileVersion& version);
// The system's version: the kernel release ("6.1.0-18-amd64" is 6.1.0, revision 18), read once
// (VNSM_KERNEL_RELEASE stands in for the running kernel's release).
FileVersion GetWindowsVersion();
bool ParseKernelRelease(const std::string& release, FileVersion& version);

// The shader compiler libraries numbered 30 to 99, tried in order through `tryLoad`; the default
// loader finds none, as Linux has no such library.
bool FindD3DCompilerDll(const std::function<bool(const std::wstring&)>& tryLoad);
bool FindD3DCompilerDll();
bool CanUseD3DCompiler();

// Writes a launcher (.desktop file) at `linkPath` that starts the target with the arguments (a
// command line by the Windows rules) in the link's folder; the folder is made when missing.
bool CreateShortcut(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                    const std::wstring& description, const std::wstring& iconPath, int iconIndex);
// Makes every level; true when the path is a folder afterwards.
bool CreateDirectoryChain(const std::wstring& path);
// The path without its last component; "/" stays "/"; empty for a path of 260 characters or more.
std::wstring GetFolderOfPath(const std::wstring& path);

// The superuser holds every privilege; nobody else can be given one.
bool EnablePrivilege(const std::wstring& privilegeName);
// Mode 0 ends the session, 1 powers off, 2 restarts (through loginctl and systemctl); 0 for any
// other mode. The runner that starts the tool can be replaced (tests must never power off).
BOOL ShutdownSystem(int mode, bool force);
using PowerRunner = std::function<bool(const std::vector<std::string>& args)>;
PowerRunner SetPowerRunner(PowerRunner runner);

// The drive roots as GetLogicalDriveStringsW lists them; 0 on success, else an error code.
DWORD GetLogicalDrivesAsUser(DWORD length, wchar_t* buffer);
bool IsInternetConnected(DWORD* flags);
// Releases the semaphore, retrying every 20 ms while it is full; false for a null semaphore or
// any other failure.
bool ReleaseSemaphoreRetry(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
