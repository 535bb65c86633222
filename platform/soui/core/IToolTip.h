#pragma once
// The tooltip object a host window gets from the application's tooltip factory: a message filter
// of the host's loop that the host also tells which control is under the mouse.
#include "platform/soui/base/SBase.h"
#include "platform/soui/core/SMessageLoop.h"

namespace SOUI
{
// The control a tip belongs to: its handle first.
struct TIPID
{
    DWORD dwHi = 0;
    DWORD dwLow = 0;
};

struct IToolTip : IMessageFilter
{
    // The control under the mouse: its rectangle in the host's client coordinates and its tip.
    virtual void UpdateTip(const TIPID& id, CRect rc, const SStringW& text, int scale) = 0;
    // No control with a tip is under the mouse any more.
    virtual void ClearTip() = 0;
    virtual void RelayEvent(const MSG* pMsg) = 0;
};

struct IToolTipFactory : IObjRef
{
    // Null: the host gets no tooltip.
    virtual IToolTip* CreateToolTip(HWND host) = 0;
    virtual void DestroyToolTip(IToolTip* tip) = 0;
};
} // namespace SOUI
