#pragma once
// The main window's handler of the Android (Wi-Fi) page. Until the page is built it handles
// nothing, has no sources and opens no mirror window, so it is stopped at once.
#include "windows/main/PageHandlerBase.h"

class SPageAndroid : public CPageHandlerBase
{
public:
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(SOUI::EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD mapId = 0) override
    {
        return RunMessageMap(mapId, [] { return FALSE; });
    }
};
