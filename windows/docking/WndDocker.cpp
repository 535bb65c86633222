/*
 * Keeps one record per watched window in m_records and reacts to the moves its subclass reports. A
 * move or resize of the host puts the docked windows back in their places; a move of another
 * window works out its place anew and snaps it. The busy flag marks the docker's own moves,
 * because MoveWindow brings WM_MOVE straight back into OnMessage.
 */
#include "windows/docking/WndDocker.h"

#include <cstdlib>

namespace
{
bool Near(int a, int b)
{
    // 100 and 109 are near, 100 and 110 are not.
    return std::abs(a - b) < 10;
}

// How far b lies from a, or 0 when it is within the snap distance.
int Gap(int a, int b)
{
    return std::abs(b - a) > 9 ? b - a : 0;
}
} // namespace

CWndDocker::~CWndDocker()
{
    // Detaching restores each window's procedure (CSubclassWnd's destructor).
    m_records.clear();
}

void CWndDocker::SetHost(HWND host)
{
    // The old host loses its record too, so it is no longer watched. With a null host the docked
    // windows keep their stored places but stop following.
    if (m_host && m_host != host)
        Undock(m_host);
    m_host = host;
    if (host && !m_records.count(host))
        Watch(host);
}

bool CWndDocker::Watch(HWND hwnd)
{
    if (!IsWindow(hwnd) || m_records.count(hwnd))
        return false;
    auto record = std::make_unique<DockRecord>();
    // Attach returns 0 on success. The record enters the map only then; after a failure it is
    // simply destroyed.
    if (record->subclass.Attach(hwnd,
                                [this](HWND w, UINT msg, WPARAM, LPARAM)
                                {
                                    OnMessage(w, msg);
                                    return 1; // the window's own procedure follows
                                }) != 0)
        return false;
    m_records.emplace(hwnd, std::move(record));
    return true;
}

int CWndDocker::Dock(HWND hwnd, int side, int alignment, int offset)
{
    // A watched window is refused, so moving it to another side takes an Undock first.
    if (!Watch(hwnd))
        return 0;
    if (side == SideNone)
        return 1;
    DockRecord& record = *m_records[hwnd];
    record.position = DockPosition{side, alignment, offset};
    // Without the flag the resulting WM_MOVE would read the place back from the rectangle: an
    // offset of 5 would turn into AlignStart.
    record.busy = true;
    MoveDocked(hwnd, record);
    record.busy = false;
    return 1;
}

int CWndDocker::Undock(HWND hwnd)
{
    auto it = m_records.find(hwnd);
    if (it == m_records.end())
        return 0;
    it->second->subclass.Detach();
    m_records.erase(it);
    if (hwnd == m_host)
        m_host = nullptr;
    return 1;
}

CWndDocker::DockPosition CWndDocker::GetPosition(HWND hwnd) const
{
    auto it = m_records.find(hwnd);
    return it == m_records.end() ? DockPosition{} : it->second->position;
}

void CWndDocker::OnMessage(HWND hwnd, UINT msg)
{
    if (msg != WM_MOVE && msg != WM_SIZE)
        return;
    if (hwnd == m_host)
    {
        for (auto& [window, record] : m_records)
            if (window != m_host && record->position.side != SideNone)
            {
                record->busy = true;
                MoveDocked(window, *record);
                record->busy = false;
            }
        return;
    }
    auto it = m_records.find(hwnd);
    // Only a move that the docker did not make itself is judged; a resize of a docked window
    // leaves its place as it is.
    if (msg != WM_MOVE || it == m_records.end() || it->second->busy || !m_host)
        return;
    DockRecord& record = *it->second;
    RECT host{}, window{};
    GetWindowRect(m_host, &host);
    GetWindowRect(hwnd, &window);
    // A drop away from every edge undocks the window.
    record.position = CalcDockPosition(host, window);
    if (record.position.side == SideNone)
        return;
    record.busy = true;
    MoveDocked(hwnd, record);
    record.busy = false;
}

void CWndDocker::MoveDocked(HWND hwnd, DockRecord& record)
{
    RECT host{}, window{};
    if (!m_host || !GetWindowRect(m_host, &host) || !GetWindowRect(hwnd, &window))
        return;
    const int w = window.right - window.left;
    const int h = window.bottom - window.top;
    const DockPosition& p = record.position;
    int x = window.left, y = window.top;
    if (p.side == SideLeft || p.side == SideRight)
    {
        // For a host from x 100 to 500 and a window 200 wide, left gives -100 and right gives 500.
        // An offset of 30 puts the top 30 below the host's top.
        x = p.side == SideLeft ? host.left - w : host.right;
        y = p.alignment == AlignStart ? host.top : p.alignment == AlignEnd ? host.bottom - h : host.top + p.offset;
    }
    else if (p.side == SideTop || p.side == SideBottom)
    {
        y = p.side == SideTop ? host.top - h : host.bottom;
        x = p.alignment == AlignStart ? host.left : p.alignment == AlignEnd ? host.right - w : host.left + p.offset;
    }
    else
        return;
    MoveWindow(hwnd, x, y, w, h, TRUE);
}

CWndDocker::DockPosition CWndDocker::CalcDockPosition(const RECT& host, const RECT& window)
{
    DockPosition p;
    // The first match wins, so at a corner left and right go before top and bottom.
    if (Near(host.left, window.right))
        p.side = SideLeft;
    else if (Near(host.right, window.left))
        p.side = SideRight;
    else if (Near(host.top, window.bottom))
        p.side = SideTop;
    else if (Near(host.bottom, window.top))
        p.side = SideBottom;
    else
        return p;
    if (p.side == SideLeft || p.side == SideRight)
    {
        // The end is tried first: a window as tall as the host, with both edges flush, counts as
        // AlignEnd.
        if (Gap(host.bottom, window.bottom) == 0)
            p.alignment = AlignEnd;
        else if (Gap(host.top, window.top) == 0)
            p.alignment = AlignStart;
        else
            p.offset = window.top - host.top;
    }
    else
    {
        if (Gap(host.right, window.right) == 0)
            p.alignment = AlignEnd;
        else if (Gap(host.left, window.left) == 0)
            p.alignment = AlignStart;
        else
            p.offset = window.left - host.left;
    }
    return p;
}
