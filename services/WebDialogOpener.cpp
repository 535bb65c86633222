/*
 * Runs a web dialog from the stack and lends the caption a script target for just as long as that
 * dialog runs.
 */
#include "services/WebDialogOpener.h"

#include "services/SDlgWke.h"
#include "ui/parts/SPartCaption.h"
#include "ui/wke/SWkeWebkit.h"

void WebDialogOpener::Attach(SOUI::SPartCaption& caption)
{
    caption.SetWebDialogOpener([&caption](HWND parent, int kind) { Run(caption, parent, kind); });
}

int WebDialogOpener::Run(SOUI::SPartCaption& caption, HWND parent, int kind)
{
    SDlgWke dlg;
    dlg.SetPageKind(kind);
    caption.SetWebScriptTarget(
        [&dlg](const std::wstring& script)
        {
            // The control is null until WM_INITDIALOG has found it, so a script that comes earlier
            // is dropped.
            if (SOUI::SWkeWebkit* web = dlg.GetWebControl())
                web->RunJS(script);
        });
    const int result = dlg.DoModal(parent);
    // The dialog is gone: scripts that come later have nowhere to run.
    caption.SetWebScriptTarget(nullptr);
    return result;
}
