#pragma once
// The input overlay laid over a mirrored device's picture: mouse and keyboard input that lands on
// it goes to the device's input interface, with points turned into points of the device's own
// picture (the view's quarter turns undone). Without an interface (an iPhone) the input is
// swallowed.
#include "mirror/android/IControlMsg.h"
#include "platform/soui/core/SWindow.h"

class SCtrlControlWnd : public SOUI::SWindow
{
public:
    static const wchar_t* GetClassName() { return L"ctrlcontrol"; }
    static int GetClassType() { return 1; }
    static const wchar_t* BaseClassName() { return L"window"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    SCtrlControlWnd();

    // Not owned; null sends nothing.
    void SetControlMsg(IControlMsg* control) { m_control = control; }
    // Quarter turns of the view, clockwise (value % 4).
    void SetRotation(int rotation) { m_rotation = rotation % 4; }
    int GetRotation() const { return m_rotation; }
    // The size of the device's picture before the view's turn; the rectangle is not used.
    void SetDeviceSize(const SOUI::CRect& displayRect, int width, int height);
    bool IsPressed() const { return m_pressed; }

    // A point in host coordinates to a point of the device's picture: multiplied first, then
    // divided (truncating). False when the control has no area to map from.
    bool MapToDevice(POINT host, POINT& device) const;

protected:
    HRESULT OnAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(SOUI::IRenderTarget*) override {}

private:
    void OnLButtonDown(WPARAM keys, POINT pt);
    void OnLButtonUp(WPARAM keys, POINT pt);
    void OnMouseLeave();

    IControlMsg* m_control = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_rotation = 0;
    bool m_pressed = false;
};
