#pragma once
// The shell's special folders, answered from the XDG folders of the user:
//   desktop, documents, music, videos, pictures, downloads: the XDG user-dirs file
//     ($XDG_CONFIG_HOME/user-dirs.dirs), else $HOME/Desktop for the desktop and $HOME for the rest;
//   application data: $XDG_CONFIG_HOME (else ~/.config);
//   local and common application data: $XDG_DATA_HOME (else ~/.local/share), since a program
//     of one user cannot write a machine-wide folder;
//   fonts, programs: below $XDG_DATA_HOME; startup: $XDG_CONFIG_HOME/autostart; profile: $HOME;
//   temp: $TMPDIR, else /tmp.
// Every folder can be redirected by its own VNSM_ variable (see ShellFolders::OverrideName).
// Folders Linux has no counterpart for (Windows, favorites, recent) are not found.
#include "platform/win/WinTypes.h"

#include <string>

constexpr int CSIDL_DESKTOP = 0x00;
constexpr int CSIDL_PROGRAMS = 0x02;
constexpr int CSIDL_PERSONAL = 0x05;
constexpr int CSIDL_FAVORITES = 0x06;
constexpr int CSIDL_STARTUP = 0x07;
constexpr int CSIDL_RECENT = 0x08;
constexpr int CSIDL_MYMUSIC = 0x0D;
constexpr int CSIDL_MYVIDEO = 0x0E;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int CSIDL_FONTS = 0x14;
constexpr int CSIDL_COMMON_PROGRAMS = 0x17;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x19;
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_LOCAL_APPDATA = 0x1C;
constexpr int CSIDL_COMMON_APPDATA = 0x23;
constexpr int CSIDL_WINDOWS = 0x24;
constexpr int CSIDL_PROGRAM_FILES = 0x26;
constexpr int CSIDL_MYPICTURES = 0x27;
constexpr int CSIDL_PROFILE = 0x28;
constexpr int CSIDL_COMMON_MUSIC = 0x35;
constexpr int CSIDL_COMMON_VIDEO = 0x37;

// Writes the folder (no trailing separator) into a buffer of MAX_PATH characters. With `create`
// the folder is created when missing. FALSE when the folder is unknown, too long or cannot be made.
BOOL SHGetSpecialFolderPathW(HWND owner, wchar_t* path, int csidl, BOOL create);

namespace ShellFolders
{
// The folder of a CSIDL without a trailing separator; empty when it is not known.
std::wstring GetPath(int csidl);
// The user's downloads folder (the known folder "Downloads"); empty when it is not known.
std::wstring GetDownloads();
// The temporary folder: VNSM_TEMP_DIR, else $TMPDIR, else /tmp; without a trailing separator.
std::wstring GetTemp();
// The name of the VNSM_ variable that redirects a CSIDL, or null for an unknown one.
const char* OverrideName(int csidl);
} // namespace ShellFolders
