/*
 * Keeps a map from control key to tooltip object and passes the kit's tooltip calls on to its
 * entries. UpdateTip picks a single entry, with key 0 as the fallback, while ClearTip and
 * RelayEvent go to all of them. The map holds plain pointers: the destructor destroys the window
 * of the common tip under key 0 and leaves the objects under other keys alone.
 */
#include "ui/dialogs/SMgrTooltip.h"

#include "platform/soui/core/SWindow.h"
#include "ui/dialogs/STooltipCmn.h"

#include <vector>

namespace SOUI
{
SMgrTooltip::SMgrTooltip()
{
    // When no window can be made, key 0 stays absent and UpdateTip drops texts for controls
    // without an entry of their own.
    if (STooltipCmn* common = STooltipCmn::CreateCommon())
        m_tips[0] = common;
}

SMgrTooltip::~SMgrTooltip()
{
    auto it = m_tips.find(0);
    if (it != m_tips.end())
        if (auto* common = dynamic_cast<STooltipCmn*>(it->second))
            common->DestroyWindow(); // the window object deletes itself after its last message
    m_tips.clear();
}

BOOL SMgrTooltip::PreTranslateMessage(MSG* pMsg)
{
    // A copy: an entry may remove tips while it looks at the message.
    const std::map<DWORD, IToolTip*> tips = m_tips;
    for (const auto& [key, tip] : tips)
        if (tip && tip->PreTranslateMessage(pMsg))
            return TRUE;
    return FALSE;
}

void SMgrTooltip::UpdateTip(const TIPID& id, CRect rc, const SStringW& text, int scale)
{
    auto it = m_tips.find(id.dwHi);
    if (it == m_tips.end())
        it = m_tips.find(0);
    if (it != m_tips.end() && it->second)
        it->second->UpdateTip(id, rc, text, scale);
}

void SMgrTooltip::ClearTip()
{
    // The loop walks a temporary copy, so an entry may change m_tips meanwhile. A tip stored under
    // several keys gets the call once per key.
    for (const auto& [key, tip] : std::map<DWORD, IToolTip*>(m_tips))
        if (tip)
            tip->ClearTip();
}

void SMgrTooltip::RelayEvent(const MSG* pMsg)
{
    for (const auto& [key, tip] : std::map<DWORD, IToolTip*>(m_tips))
        if (tip)
            tip->RelayEvent(pMsg);
}

IToolTip* SMgrTooltip::SetTip(DWORD key, IToolTip* tip)
{
    // A new key starts as null, so the first call returns null. A stored null still counts as an
    // entry: UpdateTip then shows nothing for that key, whereas RemoveTip brings back the fallback
    // to key 0.
    IToolTip*& slot = m_tips[key];
    IToolTip* old = slot;
    slot = tip;
    return old;
}

void SMgrTooltip::SetTipForWindow(SWindow* control, IToolTip* tip, bool withDescendants)
{
    if (!control)
        return;
    SetTip(control->GetSwnd(), tip);
    if (!withDescendants)
        return;
    for (SWindow* child : control->Children())
        SetTipForWindow(child, tip, true);
}

void SMgrTooltip::RemoveTip(DWORD key)
{
    m_tips.erase(key);
}

void SMgrTooltip::SetHost(HWND host)
{
    if (auto* common = dynamic_cast<STooltipCmn*>(GetTip(0)))
        common->SetHostWnd(host);
}

IToolTip* SMgrTooltip::GetTip(DWORD key) const
{
    auto it = m_tips.find(key);
    return it == m_tips.end() ? nullptr : it->second;
}
} // namespace SOUI
