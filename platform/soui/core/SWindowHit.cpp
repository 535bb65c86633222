/*
 * Searches the window tree recursively, last child first, so a mouse-transparent window can still
 * yield one of its descendants.
 */
#include "platform/soui/core/SWindowHit.h"

namespace SOUI
{
SWindow* DeepestChildAt(SWindow* w, POINT p)
{
    const auto& kids = w->Children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    {
        SWindow* c = *it;
        if (!c->IsVisible(FALSE) || !c->GetWindowRect().PtInRect(p))
            continue;
        // Children are searched only inside the client area; elsewhere the point falls to c
        // itself.
        if (SWindow* inner = c->GetClientRect().PtInRect(p) ? DeepestChildAt(c, p) : nullptr)
            return inner;
        if (!c->IsMsgTransparent())
            return c;
    }
    return nullptr;
}
} // namespace SOUI
