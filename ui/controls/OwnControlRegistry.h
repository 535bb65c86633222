#pragma once
// The program's own controls under their layout names, registered before any layout uses them.
#include "platform/soui/core/SObjectFactory.h"

// Registers every own control; a name already taken stays as it is.
void RegisterOwnControls(SOUI::SObjectFactory& factory);
