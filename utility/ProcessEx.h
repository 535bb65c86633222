#pragma once
// One child program: started with redirected standard handles or opened through the desktop,
// waited for, its exit code read, ended on request.
#include "platform/win/Handle.h"

#include <string>
#include <sys/types.h>
#include <vector>

class CProcessEx
{
public:
    CProcessEx() = default;
    // Waits without limit for a child that still runs: end it first when that must not block.
    ~CProcessEx();
    CProcessEx(const CProcessEx&) = delete;
    CProcessEx& operator=(const CProcessEx&) = delete;

    // Handles given to the next child as standard input, and as standard output and error.
    // The caller keeps them; an invalid handle gives the child /dev/null.
    void SetStdInput(HANDLE input) { m_stdIn = input; }
    void SetStdOutput(HANDLE output) { m_stdOut = output; }
    // Children started from now on are killed when the starting thread ends (the process
    // ending, even by a crash, ends that thread too). Stands in for a kill-on-close job.
    void SetKillWithParent(bool on) { m_killWithParent = on; }

    // The program and the arguments are joined by single blanks into one command line, which is
    // then split by the Windows rules: arguments with blanks or quotes must be quoted by the
    // caller (QuoteCommandLineArg). 0 started, -23 program not found, -22 any other failure.
    // `hide` has no meaning without console windows and is accepted for the callers' sake.
    int Start(const std::wstring& program, const std::vector<std::wstring>& args, bool hide);
    // Runs a program directly, or opens a document or address with the desktop's opener.
    int ShellOpen(const std::wstring& file, const std::vector<std::wstring>& args, bool hide);

    // true when the child has ended (exit code stored) or there is none (code untouched);
    // false while it runs. Without `infinite` the call only polls.
    bool Wait(bool infinite, DWORD* exitCode);
    bool WaitTimeout(DWORD milliseconds, DWORD* exitCode);
    // Ends the child; it then reports the exit code 1.
    bool Terminate();
    // Forgets the child without waiting; it is still reaped once it ends.
    void CloseProcess();

    const std::wstring& GetCmdLine() const { return m_cmdLine; }

    static constexpr int kErrFailed = -22;
    static constexpr int kErrNotFound = -23;

private:
    int Spawn(const std::string& path, const std::vector<std::wstring>& argv, bool redirect);
    // Waits up to `milliseconds` (-1 without limit) and records the status once the child ended.
    bool Reap(int milliseconds);
    void Record(int status);

    std::wstring m_cmdLine;
    HANDLE m_stdIn = INVALID_HANDLE_VALUE;
    HANDLE m_stdOut = INVALID_HANDLE_VALUE;
    pid_t m_pid = 0;
    int m_pidfd = -1;
    bool m_ended = false;
    bool m_killed = false;
    bool m_killWithParent = false;
    DWORD m_exitCode = 0;
};
