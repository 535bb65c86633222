#pragma once
// Gives the caption bar its web dialog: the About page (and any other kind) runs modally, and
// while it shows, the caption's CD_WEB_SCRIPT texts run in its page.
#include "platform/win/WinUser.h"

namespace SOUI
{
class SPartCaption;
}

class WebDialogOpener
{
public:
    // Sets the caption's opener; the caption must outlive every dialog it opens.
    static void Attach(SOUI::SPartCaption& caption);
    // Runs the dialog of a kind over parent; returns the dialog's result.
    static int Run(SOUI::SPartCaption& caption, HWND parent, int kind);
};
