#pragma once
// What the modeless and the modal window bases share: their own style pool from the layout's
// themeStyle, the swap of the kit's tooltip for the program's, the size repair on a display
// change and the forwarding of host messages to part windows.
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/res/SStylePool.h"

#include <string>
#include <vector>

namespace SOUI
{
class SDlgShared
{
public:
    SDlgShared();
    ~SDlgShared();
    SDlgShared(const SDlgShared&) = delete;
    SDlgShared& operator=(const SDlgShared&) = delete;

    // The first <style theme="styleName"> of the layout's themeStyle goes into the own pool,
    // which then is asked before the others while the window lives.
    void LoadThemeStyle(SXmlNode layout, const SStringW& styleName);
    SStylePool* StylePool() { return m_pool; }

    void AddPartWnd(SWindow* part) { m_parts.push_back(part); }
    void RemovePartWnd(SWindow* part);
    void ClearPartWnds() { m_parts.clear(); }
    const std::vector<SWindow*>& Parts() const { return m_parts; }
    // Sends the message to the part windows in order until one marks it handled; true then.
    bool ForwardToParts(UINT msg, WPARAM wParam, LPARAM lParam);
    // The same for the messages the parts take (WM_COPYDATA, WM_COMMAND, WM_TIMER, WM_USER and up);
    // false for any other.
    bool RouteToParts(UINT msg, WPARAM wParam, LPARAM lParam);

    // At WM_CREATE / WM_DESTROY of the host.
    static void ReplaceToolTip(SHostWnd* host);
    static void CleanUpToolTip(SHostWnd* host);
    // WM_DISPLAYCHANGE: a window shorter than its minimum grows back to it (within the screen).
    static void RepairSize(HWND hwnd, LPARAM screenSize);

private:
    std::vector<SWindow*> m_parts;
    CAutoRefPtr<SStylePool> m_pool;
    bool m_pushed = false;
};
} // namespace SOUI
