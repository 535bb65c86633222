#pragma once
// Magnetic docking: windows stick to a host window. A docked window moves with the host, and a
// window dragged to within 9 pixels of one of the host's edges snaps to it. The docker watches the
// host and every docked window through their window procedures (CSubclassWnd); all of it runs on
// the thread that owns the windows.
#include "platform/win/WinUser.h"
#include "utility/SubclassWnd.h"

#include <memory>
#include <unordered_map>

class CWndDocker
{
public:
    enum Side
    {
        SideNone = 0,
        SideLeft = 1,   // left of the host
        SideTop = 2,    // above the host
        SideRight = 3,  // right of the host
        SideBottom = 4, // below the host
    };
    enum Alignment
    {
        AlignOffset = 0, // `offset` pixels from the host's top (sides 1, 3) or left (sides 2, 4)
        AlignStart = 1,  // tops (sides 1, 3) or lefts (sides 2, 4) flush
        AlignEnd = 2,    // bottoms or rights flush
    };
    struct DockPosition
    {
        int side = SideNone;
        int alignment = AlignOffset;
        int offset = 0;
    };

    CWndDocker() = default;
    // Gives every watched window its own procedure back.
    ~CWndDocker();
    CWndDocker(const CWndDocker&) = delete;
    CWndDocker& operator=(const CWndDocker&) = delete;

    void SetHost(HWND host);
    HWND GetHost() const { return m_host; }
    // 0 when the window is already watched (or cannot be); with side 0 it is only watched.
    int Dock(HWND hwnd, int side, int alignment, int offset);
    // 0 when the window is not watched.
    int Undock(HWND hwnd);
    // The window's place; side 0 when it is not (logically) docked.
    DockPosition GetPosition(HWND hwnd) const;

    // Where a window with rectangle `window` docks against the host's rectangle `host`.
    static DockPosition CalcDockPosition(const RECT& host, const RECT& window);

private:
    struct DockRecord
    {
        CSubclassWnd subclass;
        DockPosition position;
        bool busy = false; // the docker itself moves the window
    };

    bool Watch(HWND hwnd);
    void OnMessage(HWND hwnd, UINT msg);
    void MoveDocked(HWND hwnd, DockRecord& record);

    HWND m_host = nullptr;
    std::unordered_map<HWND, std::unique_ptr<DockRecord>> m_records;
};
