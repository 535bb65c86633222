#pragma once
// The kit's own controls in the object factory, by their XML names, with the base class names
// their class defaults fall back to. The factory calls it once when it is made.
#include "platform/soui/core/SObjectFactory.h"

namespace SOUI
{
void RegisterKitControls(SObjectFactory& factory);
} // namespace SOUI
