#pragma once
// ShellExecuteW over the desktop's own tools: "open" of a document, folder or address goes to
// xdg-open (VNSM_SHELL_OPEN names another opener), "explorer.exe" with a folder (or
// "/select,"path"", whose folder is opened since the desktop has no selection call) opens that
// folder, an absolute path to an executable file is started with its parameters split by the
// Windows rules, and "runas" starts the program through pkexec (VNSM_ELEVATE names another tool).
// Programs are started with an argument vector, never through a shell. Tests may replace the
// runner to see the calls without starting anything.
#include "platform/win/WinUser.h"

#include <functional>
#include <string>
#include <vector>

// Greater than 32 when the program was started, else an error number (2: nothing to start).
HINSTANCE ShellExecuteW(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int show);

namespace ShellExecuteService
{
struct Call
{
    HWND owner;
    std::wstring verb, file, parameters, directory;
    int show;
};
// The argument vector (UTF-8) a call turns into; empty when the call asks for nothing startable.
std::vector<std::string> Translate(const Call& call);
// The handler gets the call and the argument vector and answers whether the start succeeded; an
// empty handler restores the default, which spawns the program. Returns the previous handler.
using Handler = std::function<bool(const Call&, const std::vector<std::string>&)>;
Handler SetHandler(Handler handler);
} // namespace ShellExecuteService
