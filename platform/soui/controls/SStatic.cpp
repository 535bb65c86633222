/*
 * Sets message transparency at construction and passes unmatched class checks on to SWindow.
 */
#include "platform/soui/controls/SStatic.h"

namespace SOUI
{
SStatic::SStatic()
{
    SetMsgTransparent(TRUE);
}

BOOL SStatic::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}
} // namespace SOUI
