#pragma once
// A real-window control that tells its host when its native window is made (UM_REALWND_CREATED,
// once per window, lParam the "setparent" flag) and clears its own area to a nearly transparent
// colour, so the window's picture composed beneath the host's canvas shows through.
#include "platform/soui/controls/SRealWnd.h"

class SCtrlRealWnd : public SOUI::SRealWnd
{
public:
    static const wchar_t* GetClassName() { return L"realwnd2"; }
    static int GetClassType() { return 1; }
    static const wchar_t* BaseClassName() { return L"realwnd"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // What the area is cleared to: red 255, alpha 1, replacing the pixels.
    static constexpr COLORREF kClearColor = 0x010000FF;

    BOOL InitRealWnd() override;
    BYTE GetSetParent() const { return m_setParent; }
    // The host window taken when the native window was made.
    HWND GetKeptHost() const { return m_host; }

protected:
    HRESULT OnAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading) override;
    void OnPaint(SOUI::IRenderTarget* rt) override;

private:
    BYTE m_setParent = 0;
    HWND m_host = nullptr;
};
