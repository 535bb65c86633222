#pragma once
// The scrolling panels, the list view and the header, registered with the kit's factory.
#include "platform/soui/core/SObjectFactory.h"

namespace SOUI
{
// "div", "scrollview", "listview", "header"; a name already taken is left as it is.
void RegisterPanelControls(SObjectFactory& factory);
} // namespace SOUI
