#pragma once
// "imgbtn": a button drawn by its skin's state pictures (normal, hover, pushed, disabled, and the
// checked ones of an 8-state skin); the program checks and unchecks it itself.
#include "platform/soui/controls/SButton.h"

namespace SOUI
{
class SImageButton : public SButton
{
public:
    SImageButton() = default;
    static const wchar_t* GetClassName() { return L"imgbtn"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
    // Its skin's slice size.
    CSize GetDesiredSize() const override;
    int GetDesiredHeight(int width) const override;
};
} // namespace SOUI
