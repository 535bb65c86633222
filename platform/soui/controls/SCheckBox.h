#pragma once
// "check": a check box. The skin's box (8 states: unchecked, then checked) is drawn at the left,
// vertically centred, the text to its right. A click (or Space) toggles the check, then fires
// 10000; a disabled box does neither.
#include "platform/soui/controls/SButton.h"

namespace SOUI
{
class SCheckBox : public SButton
{
public:
    SCheckBox();
    static const wchar_t* GetClassName() { return L"check"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;
    CSize GetDesiredSize() const override;
    int GetDesiredHeight(int width) const override;

    // Gap between the box and the text, at 100 %.
    static constexpr int kTextGap = 4;

protected:
    void OnClick() override;
    void OnPaint(IRenderTarget* rt) override;
    CRect BoxRect() const;
};
} // namespace SOUI
