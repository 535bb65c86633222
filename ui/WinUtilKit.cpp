#include "ui/WinUtilKit.h"

#include "platform/soui/controls/SComboBox.h"

namespace WinUtil
{
bool CheckComboSel(SOUI::EventArgs* evt)
{
    auto* sel = dynamic_cast<SOUI::EventCBSelChange*>(evt);
    auto* combo = evt ? dynamic_cast<SOUI::SComboBox*>(evt->sender) : nullptr;
    if (!sel || !combo)
        return false;
    if (sel->nCurSel >= 0 && sel->nCurSel < combo->GetCount())
        return true;
    combo->SetCurSel(0);
    return false;
}
} // namespace WinUtil
