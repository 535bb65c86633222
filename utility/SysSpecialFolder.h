#pragma once
// The system's special folders (see platform/win/ShellFolder.h for where each one lies on Linux).
#include "platform/win/ShellFolder.h"

#include <string>

class CSysSpecialFolder
{
public:
    virtual ~CSysSpecialFolder() = default;

    // The folder of a CSIDL with a trailing "/", not created; empty when it is unknown.
    static std::wstring GetFolder(int csidl);

    static std::wstring GetDesktop() { return GetFolder(CSIDL_DESKTOP); }
    static std::wstring GetPrograms() { return GetFolder(CSIDL_PROGRAMS); }
    static std::wstring GetDocuments() { return GetFolder(CSIDL_PERSONAL); }
    static std::wstring GetFavorites() { return GetFolder(CSIDL_FAVORITES); }
    static std::wstring GetStartup() { return GetFolder(CSIDL_STARTUP); }
    static std::wstring GetRecent() { return GetFolder(CSIDL_RECENT); }
    static std::wstring GetMusic() { return GetFolder(CSIDL_MYMUSIC); }
    static std::wstring GetVideos() { return GetFolder(CSIDL_MYVIDEO); }
    static std::wstring GetDesktopDir() { return GetFolder(CSIDL_DESKTOPDIRECTORY); }
    static std::wstring GetFonts() { return GetFolder(CSIDL_FONTS); }
    static std::wstring GetCommonPrograms() { return GetFolder(CSIDL_COMMON_PROGRAMS); }
    static std::wstring GetCommonDesktop() { return GetFolder(CSIDL_COMMON_DESKTOPDIRECTORY); }
    static std::wstring GetAppData() { return GetFolder(CSIDL_APPDATA); }
    static std::wstring GetCommonAppData() { return GetFolder(CSIDL_COMMON_APPDATA); }
    static std::wstring GetWindows() { return GetFolder(CSIDL_WINDOWS); }
    static std::wstring GetProgramFiles() { return GetFolder(CSIDL_PROGRAM_FILES); }
    static std::wstring GetPictures() { return GetFolder(CSIDL_MYPICTURES); }
    static std::wstring GetProfile() { return GetFolder(CSIDL_PROFILE); }

    // The downloads folder without a trailing separator; empty when it is unknown.
    static std::wstring GetDownloads();
};
