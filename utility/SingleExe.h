#pragma once
// Keeps the program to one running instance: a named mutex, and when another instance holds
// it, that instance's main window is brought to the front.
#include "platform/win/Handle.h"

#include <string>

class CSingleExe
{
public:
    CSingleExe();
    CSingleExe(const std::wstring& mutexName, const std::wstring& windowClass,
               const std::wstring& windowTitle);
    virtual ~CSingleExe();
    CSingleExe(const CSingleExe&) = delete;
    CSingleExe& operator=(const CSingleExe&) = delete;

    // true for the first instance. A second one raises the first's window (when activation is
    // on and the window appears within the wait time) and gets false; so does a failed mutex.
    virtual bool Check();
    virtual bool CloseMutex();
    virtual bool Release();
    // Back to the defaults; a held mutex is closed (forgetting it would leak the name).
    virtual void Reset();
    virtual void Clear();
    void ActivateRunning();

    void SetMutexName(const std::wstring& name) { m_mutexName = name; }
    const std::wstring& GetMutexName() const { return m_mutexName; }
    void SetWindowClass(const std::wstring& name) { m_windowClass = name; }
    const std::wstring& GetWindowClass() const { return m_windowClass; }
    void SetWindowTitle(const std::wstring& title) { m_windowTitle = title; }
    std::wstring GetWindowTitle() const { return m_windowTitle; }
    void SetActivate(bool on) { m_activate = on; }
    bool GetActivate() const { return m_activate; }
    void SetWaitTime(DWORD ms) { m_waitTime = ms; }
    DWORD GetWaitTime() const { return m_waitTime; }
    HANDLE GetMutex() const { return m_mutex; }

private:
    std::wstring m_mutexName;
    std::wstring m_windowClass;
    std::wstring m_windowTitle;
    HANDLE m_mutex = nullptr;
    bool m_activate = true;
    DWORD m_waitTime = 120000;
};
