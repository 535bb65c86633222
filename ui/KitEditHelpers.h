#pragma once
// Window helpers that work on the kit's edit control.
#include "platform/soui/controls/SEdit.h"

// Sets the edit's text and, when it has the focus, keeps its selection; a selection of 0 to 0
// becomes the whole new text (when there is one). Unfocused, the edit keeps SetWindowText's
// caret at the end.
void SetEditTextKeepSel(SOUI::SEdit* edit, const SOUI::SStringW& text);
