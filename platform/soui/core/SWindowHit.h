#pragma once
// Which window under a point takes the mouse.
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
// The deepest shown descendant of w under p (host coordinates) that is not transparent to the
// mouse; later children are drawn over earlier ones, so they are asked first. Null when none.
SWindow* DeepestChildAt(SWindow* w, POINT p);
} // namespace SOUI
