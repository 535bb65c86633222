#pragma once
// A window pointer that reads null once the window is destroyed.
#include "platform/soui/core/SWindow.h"

#include <memory>

namespace SOUI
{
struct SWindowRef
{
    SWindow* w = nullptr;
    std::shared_ptr<const bool> alive;
    SWindow* Get() const { return w && alive && *alive ? w : nullptr; }
    void Set(SWindow* p)
    {
        w = p;
        alive = p ? p->AliveFlag() : nullptr;
    }
};
} // namespace SOUI
