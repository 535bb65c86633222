#pragma once
// The code picture control's engine: a symbology chosen by name, a text encoded by zint into a
// picture whose light pixels are opaque white and the rest transparent, drawn over a background
// (skin, image, else a plain mask colour) so the background shows through the dark modules.
// Attributes are taken in document order: "codetype" must come before "codetext".
#include "platform/soui/render/IRenderTarget.h"
#include "platform/soui/res/ISkinObj.h"

class QrCodePainter
{
public:
    static constexpr int kDefaultSymbology = 58; // QR code
    static constexpr int kMaskSize = 100;

    QrCodePainter();

    // The zint symbology of a name of the table (exact comparison); false for any other name.
    static bool FindSymbology(const SOUI::SStringW& name, int& symbology);
    static size_t SymbologyCount();

    // 0 when the name is known (the symbology changes), else 1; the code is not remade.
    int SetCodeType(const SOUI::SStringW& name);
    // 0 with a new code picture; 1 when zint refuses the text or gives no picture (no code shown).
    // "@string/name" references are resolved first.
    int SetCodeText(const SOUI::SStringW& text, int option1 = 0, int option2 = 0, int option3 = 0);
    // The colour (kit syntax, named colours resolved) fills the mask picture; 0, or 1 when it is
    // no colour.
    int SetBkgMask(const SOUI::SStringW& color);
    // A picture file becomes the background; 1 when it does not load.
    int SetImageFile(const SOUI::SStringW& path, SOUI::FilterLevel filter);
    void SetSkin(SOUI::ISkinObj* skin);

    // "bkgskin", "tile", "keepAspect", "codetype", "codetext", "bkgmask"; E_NOTIMPL for others,
    // which the control passes on to the kit's window.
    HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, int scale = 100);

    int Symbology() const { return m_symbology; }
    bool KeepAspect() const { return m_keepAspect; }
    int ExpandMode() const { return m_expandMode; }
    SOUI::IBitmap* CodePicture() const { return m_code; }
    SOUI::IBitmap* MaskPicture() const { return m_mask; }
    // Where the code is drawn in the client rectangle (kept square-ish with keepAspect).
    SOUI::CRect CodeRect(const SOUI::CRect& client) const;
    void Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client) const;

private:
    int m_expandMode = 0;
    SOUI::CAutoRefPtr<SOUI::ISkinObj> m_skin;
    SOUI::CAutoRefPtr<SOUI::IBitmap> m_image;
    SOUI::CAutoRefPtr<SOUI::IBitmap> m_code;
    SOUI::CAutoRefPtr<SOUI::IBitmap> m_mask;
    SOUI::FilterLevel m_filter = SOUI::kNone_FilterLevel;
    int m_symbology = kDefaultSymbology;
    bool m_keepAspect = false;
};
