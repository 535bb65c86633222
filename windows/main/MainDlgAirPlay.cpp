// The main window's start of the iPhone page's receiver, with its failure hint.
#include "windows/main/MainDlg.h"
#include "windows/pages/SPageIOS.h"

using namespace SOUI;

void CMainDlg::StartAirPlayPage()
{
    auto* page = dynamic_cast<SPageIOS*>(m_pages[PageIOS].get());
    if (!page)
        return;
    const bool started = page->StartServer() == 0;
    // Not started: the tip icon on the page button opens the way to try again.
    if (SWindow* reconnect = Find(L"wnd_reconnect"))
        reconnect->SetVisible(started ? FALSE : TRUE);
    if (started)
        if (SWindow* tip = Find(L"wnd_flushtip"))
            tip->SetVisible(FALSE);
}
