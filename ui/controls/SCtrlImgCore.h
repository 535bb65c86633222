#pragma once
// The code picture control ("ctrlimgcore"): a QR code (or another symbology) made from a text,
// drawn over a background skin, picture or plain mask colour that shows through its dark modules.
#include "platform/soui/core/SWindow.h"
#include "ui/controls/QrCodePainter.h"

class SCtrlImgCore : public SOUI::SWindow
{
public:
    static const wchar_t* GetClassName() { return L"ctrlimgcore"; }
    static int GetClassType() { return 1; } // a window
    static const wchar_t* BaseClassName() { return L"window"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // 0 with a new code, 1 when it cannot be made (no code is shown then).
    int SetCodeText(const SOUI::SStringW& text, int option1 = 0, int option2 = 0, int option3 = 0);
    int SetCodeType(const SOUI::SStringW& name) { return m_painter.SetCodeType(name); }
    int SetBkgMask(const SOUI::SStringW& color);
    int SetImageFile(const SOUI::SStringW& path, SOUI::FilterLevel filter);
    // Returns 1 when a skin was taken, 0 for none.
    int SetSkin(SOUI::ISkinObj* skin);
    const QrCodePainter& Painter() const { return m_painter; }

protected:
    HRESULT OnAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading) override;
    void OnPaint(SOUI::IRenderTarget* rt) override;

private:
    QrCodePainter m_painter;
};
