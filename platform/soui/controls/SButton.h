#pragma once
// "button": a push button. Its skin shows normal, hover, pushed and disabled; a press and
// release over it (or Space/Enter while it has the focus) fires 10000 once; a disabled button
// fires nothing. The text is centred unless "align" says otherwise.
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
class SButton : public SWindow
{
public:
    SButton();
    static const wchar_t* GetClassName() { return L"button"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // A button is clicked whether or not it has a name.
    void OnClick() override;
};
} // namespace SOUI
