#pragma once
// The update check: when the remote version is newer than ours and the user agrees (or the
// update is mandatory), starts the updater QvUp from the program's folder with the options that
// tell it where to fetch from, which program to replace and which process to wait for.
#include "platform/win/WinUser.h"

#include <string>

class CBLLUpdateCheck
{
public:
    // One message box of the check; texts already translated.
    struct Box
    {
        std::wstring title, text, okText, noText;
        int closeFlag = 1;
        HWND owner = nullptr;
    };

    CBLLUpdateCheck() = default;
    virtual ~CBLLUpdateCheck() = default;

    // True when the updater was started (the caller then closes the main window).
    bool CheckUpdate(HWND parent, const std::wstring& baseAddress, bool manual);

    // The updater's command line as it is built for the given values.
    static std::wstring BuildCommandLine(const std::wstring& baseAddress, const std::wstring& verInfo,
                                         const std::wstring& appFile, unsigned long pid,
                                         const std::wstring& iniPath, const std::wstring& defaultIniPath);
    // The settings path the updater need not be told about: <common data>/<program name>/config.ini.
    static std::wstring DefaultIniPath(const std::wstring& appFile);

    static constexpr const wchar_t* kUpdaterName = L"QvUp";

protected:
    // The modal box; returns its result (1 for the primary button).
    virtual int ShowBox(const Box& box);
    virtual bool ModuleFilePath(std::wstring& path);
    virtual bool ModuleDir(std::wstring& folder);
    // ShellExecuteW "open"; a result above 32 means started.
    virtual INT_PTR StartUpdater(const std::wstring& file, const std::wstring& parameters);
};
