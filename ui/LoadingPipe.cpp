/*
 * Runs a splash program as a child process and steers it with text lines over a named pipe.
 * LaunchSplash passes the pipe name and this process's id on the command line, then polls until
 * the child greets, ends or runs out of time. State and progress lines follow, and SendExit or the
 * destructor ends the child.
 */
#include "ui/LoadingPipe.h"

#include "platform/win/DebugOutput.h"
#include "platform/win/NamedPipe.h"

#include <cstring>
#include <thread>
#include <unistd.h>

CLoadingPipe& CLoadingPipe::GetInstance()
{
    static CLoadingPipe instance;
    return instance;
}

CLoadingPipe::CLoadingPipe(const std::wstring& program)
    : m_program(program),
      m_pipe(kPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE | WRITE_DAC,
             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 10240, 10240, 0,
             nullptr)
{
}

CLoadingPipe::~CLoadingPipe()
{
    Close();
    m_pipe.Close();
}

int CLoadingPipe::LaunchSplash(const std::wstring& resourceDir)
{
    // The kill-on-close job is armed at the start: a parent-death signal cannot be added later.
    m_process.SetKillWithParent(true);
    int result = m_process.Start(
        m_program,
        {L"--pipename", kPipeName, L"--pid", std::to_wstring(::getpid()), L"--resoure_dir", resourceDir},
        false);
    // From here on the result is 0, even if the splash ends early or is terminated for not
    // greeting in time.
    if (result != 0)
        return result;

    char buffer[1024];
    for (int countdown = kReadyWaitMs;; countdown -= kPollMs)
    {
        if (m_process.Wait(false, nullptr))
            break;
        if (countdown <= 0)
        {
            m_process.Terminate();
            break;
        }
        DWORD read = 0, available = 0;
        // Peeking leaves the bytes in the pipe, so an incomplete greeting can still grow to its
        // five bytes by a later poll.
        if (PeekNamedPipe(m_pipe.GetHandle(), buffer, sizeof(buffer), &read, &available, nullptr) &&
            read == 5 && std::memcmp(buffer, "hello", 5) == 0)
        {
            ReadFile(m_pipe.GetHandle(), buffer, sizeof(buffer), &read, nullptr);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return result;
}

void CLoadingPipe::WriteLine(const std::string& line)
{
    DWORD written = 0;
    WriteFile(m_pipe.GetHandle(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void CLoadingPipe::SetState(const std::string& text)
{
    WriteLine("state:" + text + "\n");
}

void CLoadingPipe::SetProgress(int value)
{
    // Out-of-range values are clamped: -5 is sent as 0, 250 as 100.
    value = value < 0 ? 0 : (value > 100 ? 100 : value);
    WriteLine("progress:" + std::to_string(value) + "\n");
}

void CLoadingPipe::SendExit()
{
    WriteLine("exit:\n");
    OutputDebugStringW(L"等待启动动画退出\n"); // never shown: the log's
    // A splash that never reads "exit:" must not hang the UI thread.
    if (m_process.WaitTimeout(kExitWaitMs, nullptr))
        OutputDebugStringW(L"动画退出成功\n"); // never shown: the log's
    Close();
}

void CLoadingPipe::Close()
{
    // A process that has already ended is left alone, so the destructor may call this again after
    // SendExit.
    if (!m_process.Wait(false, nullptr))
    {
        m_process.Terminate();
        m_process.Wait(true, nullptr);
    }
}
