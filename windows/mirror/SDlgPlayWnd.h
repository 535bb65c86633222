#pragma once
// The play window of one mirror window: the window the picture is drawn in. Until the picture
// path is built it is only its window, which the main window makes and the page destroys.
#include "ui/dialogs/SDlgBaseWnd.h"

class SDlgPlayWnd : public SOUI::SDlgBaseWnd
{
public:
    explicit SDlgPlayWnd(bool lockRender) : m_lockRender(lockRender) {}
    bool IsLockRender() const { return m_lockRender; }

private:
    bool m_lockRender;
};
