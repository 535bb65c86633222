#pragma once
// A caption region: by default it drags its host window (a double click maximises or restores);
// in drag mode 0 it drags itself inside its parent; any other mode swallows the mouse.
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
class SCaptionEx : public SWindow
{
public:
    static const wchar_t* GetClassName() { return L"captionex"; }
    static int GetClassType() { return 1; }
    static const wchar_t* BaseClassName() { return L"caption"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    void SetDragMode(int mode) { m_dragMode = mode; }
    int GetDragMode() const { return m_dragMode; }

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    int m_dragMode = 1;
    bool m_dragging = false;
    POINT m_last{0, 0};
};
} // namespace SOUI
