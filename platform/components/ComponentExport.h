#pragma once
// What each component's SCreateInstance does: hand the loader the one object the kit's create
// function makes.
#include "platform/soui/base/SObjRef.h"
#include "platform/win/WinError.h"

namespace SOUI
{
// FALSE, with a null object, when create made none.
template <typename Interface>
BOOL HandOutInstance(HRESULT (*create)(Interface**), IObjRef** out)
{
    if (!out)
        return FALSE;
    Interface* made = nullptr;
    const bool ok = SUCCEEDED(create(&made)) && made;
    *out = made;
    return ok ? TRUE : FALSE;
}
} // namespace SOUI
