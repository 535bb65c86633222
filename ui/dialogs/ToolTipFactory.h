#pragma once
// The application's tooltip factory: every window gets the program's tooltip manager, except
// the tooltip window itself.
#include "platform/soui/core/IToolTip.h"

namespace SOUI
{
class ToolTipFactory : public TObjRefImpl<IToolTipFactory>
{
public:
    IToolTip* CreateToolTip(HWND host) override;
    void DestroyToolTip(IToolTip* tip) override;
};
} // namespace SOUI
