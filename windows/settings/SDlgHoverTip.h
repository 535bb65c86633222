#pragma once
// The small tip window the settings dialog shows beside a question mark while the pointer rests
// on it. It belongs to the dialog's window and deletes itself when its window ends.
#include "ui/dialogs/SDlgBaseWnd.h"

class SDlgHoverTip : public SOUI::SDlgBaseWnd
{
public:
    SDlgHoverTip();

protected:
    void OnFinalMessage(HWND hWnd) override;
};
