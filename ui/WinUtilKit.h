#pragma once
// The application helpers that work on the UI kit's controls.
#include "platform/soui/core/SEvents.h"

namespace WinUtil
{
// For a combo box's selection event: true when the new index lies within the items; otherwise
// the combo box selects item 0 and the answer is false.
bool CheckComboSel(SOUI::EventArgs* evt);
} // namespace WinUtil
