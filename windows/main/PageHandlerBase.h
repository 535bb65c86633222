#pragma once
// The base of the main window's page handlers. A page is not a window: it drives one page of the
// main window's tab control, gets the events and messages the main window leaves, and is stopped
// and polled from the main window's exit thread.
#include "platform/soui/core/SEvents.h"
#include "platform/soui/core/SWindow.h"
#include "platform/win/WinTypes.h"

#include <vector>

class SDlgFrame;

class CPageHandlerBase
{
public:
    CPageHandlerBase() = default;
    virtual ~CPageHandlerBase() = default;
    CPageHandlerBase(const CPageHandlerBase&) = delete;
    CPageHandlerBase& operator=(const CPageHandlerBase&) = delete;

    // A page calls the base first, then sets itself up.
    virtual void OnInit(SOUI::SWindow* root) { m_root = root; }
    virtual void OnUninit() { m_root = nullptr; }
    // Starts the page's orderly end; called on the exit thread, so it must not block for long.
    virtual bool Stop() = 0;
    // The page's sources have ended and none of its mirror windows is left.
    virtual bool IsStopped() = 0;
    // The page's event map: true when it handled the event.
    virtual bool _HandleEvent(SOUI::EventArgs* e) = 0;
    // The page's message map in the kit's form; a map id other than 0 is never handled.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0) = 0;

    // At the program's end, before the page goes: ends the mirror windows it still holds, so
    // none of their connections reaches the page afterwards. The frames it ended.
    virtual std::vector<SDlgFrame*> EndFrames() { return {}; }

    SOUI::SWindow* GetRoot() const { return m_root; }

protected:
    // Runs a page's own map (`map`, which handlers answer by leaving SetMsgHandled as it is) with
    // the page's handled flag saved and restored around it, so a nested call cannot leave its
    // answer behind.
    template <class Map> BOOL RunMessageMap(DWORD mapId, Map map)
    {
        if (mapId != 0)
            return FALSE;
        const BOOL saved = m_msgHandled;
        const BOOL handled = map();
        m_msgHandled = saved;
        return handled;
    }
    void SetMsgHandled(BOOL handled) { m_msgHandled = handled; }
    BOOL IsMsgHandled() const { return m_msgHandled; }

private:
    SOUI::SWindow* m_root = nullptr;
    BOOL m_msgHandled = TRUE;
};
