#pragma once
// The application's maker of real windows: a "playdlg" real-window control of a mirror window
// gets the play window the main window registered for that mirror window. The handler neither
// makes nor destroys play windows; the map is used on the UI thread only.
#include "platform/soui/core/IRealWndHandler.h"

#include <map>

class SDlgPlayWnd;

namespace SOUI
{
class CSouiRealWndHandler : public TObjRefImpl2<IRealWndHandler, CSouiRealWndHandler>
{
public:
    static constexpr const wchar_t* kPlayWndClass = L"playdlg";

    HWND OnRealWndCreate(SRealWnd* pRealWnd) override;
    void OnRealWndDestroy(SRealWnd* pRealWnd) override;
    BOOL OnRealWndInit(SRealWnd* pRealWnd) override;
    BOOL OnRealWndSize(SRealWnd* pRealWnd) override;
    BOOL OnRealWndPosition(SRealWnd* pRealWnd, const CRect& rcWnd) override;

    // host: the mirror window's handle (an existing entry is replaced).
    void RegisterPlayWnd(HWND host, SDlgPlayWnd* play);
    void UnregisterPlayWnd(HWND host);
    void UnregisterAll();
    SDlgPlayWnd* PlayWndOf(HWND host) const;

private:
    std::map<HWND, SDlgPlayWnd*> m_playWnds;
};
} // namespace SOUI
