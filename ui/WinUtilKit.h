#pragma once
// The application helpers that work on the UI kit's controls.
#include "platform/soui/core/SDropTarget.h"
#include "platform/soui/core/SEvents.h"
#include "platform/soui/core/SWindow.h"

namespace WinUtil
{
// For a combo box's selection event: true when the new index lies within the items; otherwise
// the combo box selects item 0 and the answer is false.
bool CheckComboSel(SOUI::EventArgs* evt);
// Registers the drop target for every window of the tree with its container's dispatcher,
// children before their parent; the root's result (FALSE when the root is in no container).
BOOL RegisterDropTargetTree(SOUI::SWindow* root, SOUI::IDropTarget* target);
} // namespace WinUtil

// The window helpers' name for the same walk.
inline void RegisterDropTargetTree(SOUI::SWindow* root, SOUI::IDropTarget* target)
{
    WinUtil::RegisterDropTargetTree(root, target);
}
