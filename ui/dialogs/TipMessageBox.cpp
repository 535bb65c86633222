/*
 * Puts Show in place of the message-box service's handler; Show runs the call as a modal
 * SDlgTipChina and turns its result into a Win32 button id. The handler found by Install is kept
 * in g_previous, which answers calls from other threads until Uninstall puts it back.
 */
#include "ui/dialogs/TipMessageBox.h"

#include "platform/soui/sdl/SdlUiThread.h"
#include "platform/win/MessageBox.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/SDlgTipChina.h"

#include <optional>

namespace TipMessageBox
{
namespace
{
std::optional<MessageBoxService::Handler> g_previous;

int Show(const MessageBoxService::Call& call)
{
    // Windows live on the UI thread; a box asked for elsewhere is answered as before the UI ran.
    if (!SOUI::SdlUiThread::IsUiThread())
    {
        if (g_previous && *g_previous)
            return (*g_previous)(call);
        return (call.type & 0xF) == MB_YESNO ? IDYES : IDOK; // the service's own headless answer
    }
    // The low four bits hold the button set, the icon flags lie above: MB_YESNO | MB_ICONQUESTION
    // is 0x24 and leaves 4, MB_YESNO.
    const UINT buttons = call.type & 0xF;
    const bool yesNo = buttons == MB_YESNO;
    SOUI::SDlgTipChina box(call.caption, yesNo ? L"是" : L"确定",
                           buttons == MB_OK ? L"" : yesNo ? L"否" : L"取消");
    box.AddText(call.text);
    HWND owner = call.owner && IsWindow(call.owner) ? call.owner : CModalDlgStack::GetInstance().GetTopParent();
    const int result = box.DoModal(owner);
    if (buttons == MB_OK)
        return IDOK;
    // 1 is the primary button; any other result counts as No or Cancel.
    if (result == 1)
        return yesNo ? IDYES : IDOK;
    return yesNo ? IDNO : IDCANCEL;
}
} // namespace

void Install()
{
    MessageBoxService::Handler previous = MessageBoxService::SetHandler(&Show);
    // A second Install gets Show itself back as the previous handler. Keeping the first one stops
    // Show from calling itself without end.
    if (!g_previous)
        g_previous = previous;
}

void Uninstall()
{
    if (g_previous)
        MessageBoxService::SetHandler(*g_previous);
    g_previous.reset();
}
} // namespace TipMessageBox
