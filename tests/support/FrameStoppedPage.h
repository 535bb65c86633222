#pragma once
// The main window's Android page, as far as the end of a mirror window goes: it counts the
// frames that told it they stopped, so a test can wait for a window to have gone.
#include "windows/main/AppWindowIds.h"
#include "windows/main/PageHandlerBase.h"

#include <atomic>

class FrameStoppedPage : public CPageHandlerBase
{
public:
    explicit FrameStoppedPage(std::atomic<int>* stopped) : m_stopped(stopped) {}
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(SOUI::EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result, DWORD mapId = 0) override
    {
        if (!m_stopped || mapId != 0 || msg != UM_FRAME_STOPPED)
            return FALSE;
        ++*m_stopped;
        result = 0;
        return TRUE;
    }

private:
    std::atomic<int>* m_stopped;
};
