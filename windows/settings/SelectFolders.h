#pragma once
// Asks the user for folders with the desktop's folder chooser: the program `VNSM_FOLDER_CHOOSER`
// names, else zenity. The chooser runs as a child while the owner is disabled and this thread
// keeps serving its messages (sends from other threads included).
#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

// S_OK with the chosen paths; HRESULT_FROM_WIN32(ERROR_CANCELLED) with none when the user
// cancelled; E_FAIL when no chooser could be run.
HRESULT SelectFolders(HWND owner, bool single, const std::wstring& startFolder, std::vector<std::wstring>& paths);
