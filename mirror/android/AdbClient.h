#pragma once
// The Android Debug Bridge client: every adb command runs the adb program as a hidden child
// process whose standard output (and error) goes into a pipe the caller reads after it ended.
#include "platform/win/Handle.h"
#include "utility/ProcessEx.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Android
{
// The adb program's name, the first token of every command line. "adb.exe" (found in the
// program's folder, then on PATH) unless the environment variable VNSM_ADB names another.
void SetAdbPath(const std::wstring& path);
std::wstring GetAdbPath();
// True when the last adb command could not start because no such program was found.
bool AdbNotFound();

// Runs adb with "-s <serial>" (when a serial is given and not empty) and the arguments, which
// must already be quoted where they hold blanks or quotes. Output serves as standard output and
// error. Null when the program could not be started.
std::unique_ptr<CProcessEx> RunAdb(const wchar_t* serial, const std::vector<std::wstring>& args, HANDLE input,
                                   HANDLE output);

std::unique_ptr<CProcessEx> AdbKillServer();
std::unique_ptr<CProcessEx> AdbDevices(HANDLE output);
std::unique_ptr<CProcessEx> AdbInstall(const std::wstring& serial, const std::wstring& packagePath);
std::unique_ptr<CProcessEx> AdbForward(const std::wstring& serial, uint16_t port,
                                       const std::wstring& socketName);
std::unique_ptr<CProcessEx> AdbForwardRemove(const std::wstring& serial, uint16_t port);
std::unique_ptr<CProcessEx> AdbPush(const std::wstring& serial, const std::wstring& localPath,
                                    const std::wstring& devicePath);
std::unique_ptr<CProcessEx> AdbReverse(const std::wstring& serial, uint16_t port,
                                       const std::wstring& socketName);
// Removes the reverse tunnel of the device-side abstract socket `socketName`.
std::unique_ptr<CProcessEx> AdbReverseRemove(const std::wstring& serial, const std::wstring& socketName);

// Appends every byte waiting in the pipe to the stream; nothing when none wait.
void ReadPipeText(std::stringstream& text, HANDLE readPipe);

// Runs a command with its output into `readPipe`/`writePipe` and waits for its end, reading the
// pipe meanwhile so a long output cannot fill it and stall the child. The exit code, or -1 when
// the command did not start; `output` gets everything the command wrote.
int RunAdbCollect(const wchar_t* serial, const std::vector<std::wstring>& args, HANDLE readPipe,
                  HANDLE writePipe, std::string& output);

// One line of adb's output: up to "\n", without one "\r" before it. false at the end of the text.
bool ReadAdbLine(std::istream& in, std::string& line);

// "adb connect <address>"; true when adb answered that the device is (or already was) connected.
bool AdbConnect(const std::wstring& address);
} // namespace Android
