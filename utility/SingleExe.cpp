/*
 * Detects a second running instance by creating a named mutex and checking whether the name
 * already existed. The mutex name and window texts must be set before Check, and the handle is
 * then kept as the claim on the name until it is closed or the object goes.
 */
#include "utility/SingleExe.h"

#include "platform/win/DebugOutput.h"
#include "platform/win/Mutex.h"
#include "platform/win/WinError.h"
#include "utility/WindowHelpers.h"

CSingleExe::CSingleExe()
{
    Reset();
}

CSingleExe::CSingleExe(const std::wstring& mutexName, const std::wstring& windowClass,
                       const std::wstring& windowTitle)
{
    Reset();
    m_mutexName = mutexName;
    m_windowClass = windowClass;
    m_windowTitle = windowTitle;
}

CSingleExe::~CSingleExe()
{
    CloseMutex();
}

bool CSingleExe::Check()
{
    // Drops the handle of an earlier Check; while it was held, the name would exist and a repeated
    // call would count itself as a second instance.
    Clear();
    m_mutex = CreateMutexW(nullptr, FALSE, m_mutexName.c_str());
    if (!m_mutex)
    {
        OutputDebugStringW((L"CSingleExe: cannot create the mutex " + m_mutexName + L", error " +
                            std::to_wstring(GetLastError()) + L"\n")
                               .c_str());
        return false;
    }
    // CreateMutexW returns a valid handle for an existing name too, so only the last error tells
    // the cases apart, and it must be read before another call changes it.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return true;
    if (m_activate)
        ActivateRunning();
    return false;
}

bool CSingleExe::CloseMutex()
{
    if (m_mutex && m_mutex != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_mutex);
        m_mutex = nullptr;
    }
    return true;
}

bool CSingleExe::Release()
{
    Clear();
    return true;
}

void CSingleExe::Reset()
{
    CloseMutex();
    m_mutexName.clear();
    m_windowClass.clear();
    m_activate = true;
    m_waitTime = 120000;
}

void CSingleExe::Clear()
{
    CloseMutex();
}

void CSingleExe::ActivateRunning()
{
    HWND window = WaitForWindow(m_windowClass, m_windowTitle, m_waitTime);
    if (window)
        RaiseWindow(window, nullptr);
}
