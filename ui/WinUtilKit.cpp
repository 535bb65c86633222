/*
 * Corrects invalid combo box selections and registers one drop target across a window tree.
 */
#include "ui/WinUtilKit.h"

#include "platform/soui/controls/SComboBox.h"
#include "platform/soui/core/SHostWnd.h"

namespace WinUtil
{
bool CheckComboSel(SOUI::EventArgs* evt)
{
    auto* sel = dynamic_cast<SOUI::EventCBSelChange*>(evt);
    auto* combo = evt ? dynamic_cast<SOUI::SComboBox*>(evt->sender) : nullptr;
    if (!sel || !combo)
        return false;
    // With 3 items, 0 to 2 pass; -1 or 3 falls through to the reset.
    if (sel->nCurSel >= 0 && sel->nCurSel < combo->GetCount())
        return true;
    combo->SetCurSel(0);
    return false;
}

BOOL RegisterDropTargetTree(SOUI::SWindow* root, SOUI::IDropTarget* target)
{
    if (!root)
        return FALSE;
    // The children's results are dropped, so one failed registration does not stop the others.
    for (SOUI::SWindow* child : root->Children())
        RegisterDropTargetTree(child, target);
    SOUI::SHostWnd* host = SOUI::SHostWnd::FromWindow(root);
    if (!host || !host->m_hWnd)
        return FALSE;
    return SOUI::SDropTargetDispatcher::ForHost(host->m_hWnd).RegisterDragDrop(root->GetSwnd(), target);
}
} // namespace WinUtil
