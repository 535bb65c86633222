/*
 * Sizes a button to the larger of its text and its background skin's slice in each direction, so
 * neither is cut.
 */
#include "platform/soui/controls/SImageButton.h"

#include <algorithm>

namespace SOUI
{
BOOL SImageButton::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SButton::IsClass(name);
}

CSize SImageButton::GetDesiredSize() const
{
    const CSize text = SButton::GetDesiredSize();
    const CSize skin = GetBkgndSkin() ? GetBkgndSkin()->GetSkinSize() : CSize();
    return CSize(std::max(text.cx, skin.cx), std::max(text.cy, skin.cy));
}

int SImageButton::GetDesiredHeight(int width) const
{
    const int text = SButton::GetDesiredHeight(width);
    const CSize skin = GetBkgndSkin() ? GetBkgndSkin()->GetSkinSize() : CSize();
    // A negative height from SButton is passed on as -1 rather than being hidden by the skin's
    // height.
    return text < 0 ? -1 : std::max<int>(skin.cy, text);
}
} // namespace SOUI
