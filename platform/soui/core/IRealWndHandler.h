#pragma once
// The application's maker of real windows: the kit asks it for the native window of a "realwnd"
// control and tells it when the control goes. The slots after the reference count are in this
// order; a TRUE from Size or Position means the handler has sized or placed the window itself.
#include "platform/soui/base/SBase.h"

namespace SOUI
{
class SRealWnd;

struct IRealWndHandler : IObjRef
{
    virtual HWND OnRealWndCreate(SRealWnd* pRealWnd) = 0;
    virtual void OnRealWndDestroy(SRealWnd* pRealWnd) = 0;
    virtual BOOL OnRealWndInit(SRealWnd* pRealWnd) = 0;
    virtual BOOL OnRealWndSize(SRealWnd* pRealWnd) = 0;
    virtual BOOL OnRealWndPosition(SRealWnd* pRealWnd, const CRect& rcWnd) = 0;
};
} // namespace SOUI
