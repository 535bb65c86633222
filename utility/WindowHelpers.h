#pragma once
// Window helpers: bringing a window to the front, waiting for another instance's window,
// centring, re-parenting, reading class and title, scaling, and small list conveniences.
// Time-outs run on GetTickCount/Sleep, so a test's virtual clock drives them.
#include "platform/win/WinUser.h"

#include <string>

int ForceForegroundWindow(HWND window);
BOOL RaiseWindow(HWND window, HWND insertAfter);
int ActivateWindow(HWND window);
HWND FindWindowByClassTitle(const std::wstring& className, const std::wstring& title);
HWND WaitForWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs);
bool FindAndActivateWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs);
// Polls every 10 ms (not busily) until the window is the foreground window.
bool BringToFrontAndWait(HWND window, HWND insertAfter, DWORD timeoutMs, const volatile char* stop = nullptr);
BOOL MinimizeAndHide(HWND window);

bool CenterWindowInRect(HWND window, const RECT& rect, bool async, bool force);
bool CenterWindowOnMonitor(HWND window, bool async, bool force);
bool CenterWindowOnWindow(HWND window, HWND other, bool async, bool force);
HWND SetParentWnd(HWND child, HWND parent);
HWND SetParentIfChanged(HWND child, HWND parent);

std::wstring GetWindowClassName(HWND window);
std::string GetWindowClassNameAnsi(HWND window);
std::wstring GetWindowTitle(HWND window);
std::string GetWindowTitleAnsi(HWND window);
std::wstring GetWindowTextTimeout(HWND window, UINT timeoutMs);

// floor(value * percent / 100 + 0.5) in single precision.
int ScaleByPercent(int value, int percent);
// Moves `rect` inside `bounds`, size kept; false (rect unchanged) when it does not fit.
bool ClampRectInto(RECT* rect, const RECT* bounds);

// A list-like control: item count, item text, selection by index.
class IComboItemList
{
public:
    virtual int GetCount() const = 0;
    virtual std::wstring GetItemText(int index) const = 0;
    virtual bool SetCurSel(int index) = 0;

protected:
    ~IComboItemList() = default;
};
bool SelectComboItemByText(IComboItemList* list, const std::wstring& text);

// What EnsureListItemVisible needs of a multi-column list view (the extended list view offers it).
class IListItemScroll
{
public:
    // The list's area below its header.
    virtual RECT GetListRect() const = 0;
    // The item's offset and extent along the direction, and the divider between items.
    virtual int GetItemOffset(int index, bool vertical) const = 0;
    virtual int GetItemExtent(int index, bool vertical) const = 0;
    virtual int GetDividerSize() const = 0;
    virtual int GetScrollPos(bool vertical) const = 0;
    virtual void SetScrollPos(bool vertical, int pos, bool redraw) = 0;

protected:
    ~IListItemScroll() = default;
};
bool EnsureListItemVisible(IListItemScroll* list, int index, bool vertical, bool alignToTop);
