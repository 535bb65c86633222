#pragma once
// The five-star rating control ("starsrating"): a row of star pictures of which the first few
// show the chosen look; the chosen count follows the pointer.
#include "platform/soui/core/SWindow.h"
#include "ui/controls/StarRatingCore.h"

namespace SOUI
{
class SStarsRating : public SWindow
{
public:
    static const wchar_t* GetClassName() { return L"starsrating"; }
    static int GetClassType() { return 1; } // a window
    static const wchar_t* BaseClassName() { return L"window"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // Registers the class with the kit's factory unless its name is known (a window that shows
    // stars calls it before loading its layout).
    static void EnsureRegistered();

    int GetChooseNums() const { return m_core.GetChooseNums(); }
    CSize GetDesiredSize() const override;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;

private:
    StarRatingCore m_core;
};
} // namespace SOUI
