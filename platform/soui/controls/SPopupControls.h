#pragma once
// Registers "combobox", "tabctrl" and "page" with the kit's object factory (a name already taken
// stays as it is).
#include "platform/soui/core/SObjectFactory.h"

namespace SOUI
{
void RegisterPopupControls(SObjectFactory& factory);
} // namespace SOUI
