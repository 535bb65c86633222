/*
 * Gives a window its own SMgrTooltip unless its title marks it as the common tip window, which
 * would otherwise create a manager with yet another tip window, and so on without end.
 */
#include "ui/dialogs/ToolTipFactory.h"

#include "ui/dialogs/SMgrTooltip.h"

#include <cwchar>

namespace SOUI
{
IToolTip* ToolTipFactory::CreateToolTip(HWND host)
{
    wchar_t title[260] = {};
    GetWindowTextW(host, title, 260);
    if (std::wcscmp(title, L"template_stooltipcmn") == 0)
        return nullptr;
    return new SMgrTooltip();
}

void ToolTipFactory::DestroyToolTip(IToolTip* tip)
{
    delete dynamic_cast<SMgrTooltip*>(tip);
}
} // namespace SOUI
