#pragma once
// The dialog kit's layout classes ("captionex", "part") and its tooltip factory.
#include "platform/soui/core/SObjectFactory.h"

namespace SOUI
{
// Registers the classes not yet known to the factory; a name already taken stays as it is.
void RegisterDialogKitClasses(SObjectFactory& factory);
} // namespace SOUI
