/*
 * Replaces an edit's text while carrying the focused user's selection across, because
 * SetWindowText moves the caret.
 */
#include "ui/KitEditHelpers.h"

void SetEditTextKeepSel(SOUI::SEdit* edit, const SOUI::SStringW& text)
{
    if (!edit)
        return;
    long start = 0, end = 0;
    edit->GetSel(start, end);
    edit->SetWindowText(text);
    if (!edit->IsFocused())
        return;
    if (start == 0 && end == 0 && !text.empty())
        end = -1; // to the end of the new text
    edit->SetSel(start, end);
}
