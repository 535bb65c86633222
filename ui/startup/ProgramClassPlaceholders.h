#pragma once
// Stand-ins for the program's classes that are not built yet, one line each. Whoever builds one
// deletes its line here and includes the real class's header in ProgramClasses.cpp.
#include "ui/startup/ObjectClass.h"

namespace SOUI
{
} // namespace SOUI
