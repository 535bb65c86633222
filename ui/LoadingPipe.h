#pragma once
// The start-up splash: a separate program that shows an animation while the program starts,
// driven over a named pipe with short text lines ("state:", "progress:", "exit:").
#include "utility/NamedPipeServer.h"
#include "utility/ProcessEx.h"

#include <string>

class CLoadingPipe
{
public:
    static CLoadingPipe& GetInstance();

    // `program` is the splash program's bare name, looked for in the program's folder first.
    explicit CLoadingPipe(const std::wstring& program = L"QvSetupLoading.exe");
    ~CLoadingPipe();
    CLoadingPipe(const CLoadingPipe&) = delete;
    CLoadingPipe& operator=(const CLoadingPipe&) = delete;

    // Starts the splash and waits up to about 5 s for its "hello". 0 started, else the
    // launcher's error (-23 not found, -22 other).
    int LaunchSplash(const std::wstring& resourceDir);
    void SetState(const std::string& text);
    void SetProgress(int value);
    // Sends "exit:", waits for the splash at most kExitWaitMs, then Close.
    void SendExit();
    // Ends the splash (exit code 1) when it still runs.
    void Close();

    static constexpr const wchar_t* kPipeName = L"\\\\.\\pipe\\VNScreenMirroring";
    static constexpr int kReadyWaitMs = 5000;
    static constexpr int kPollMs = 100;
    static constexpr DWORD kExitWaitMs = 5000;

private:
    void WriteLine(const std::string& line);

    std::wstring m_program;
    CProcessEx m_process;
    CNamedPipeServer m_pipe;
};
