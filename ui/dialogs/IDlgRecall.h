#pragma once
// How the modal-dialog stack reaches an open dialog.
#include "platform/win/WinUser.h"

class IDlgRecall
{
public:
    virtual ~IDlgRecall() = default;
    // Ends the dialog with 100; returns 100.
    virtual int CloseDlg() = 0;
    virtual HWND GetHwnd() = 0;
};
