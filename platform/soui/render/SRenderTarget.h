/*
 * Ties one bitmap to one cairo context and keeps the drawing state beside them. Pen, font, text
 * colour, viewport origin and clips are set by their own calls and stay in force for the drawing
 * calls that follow, so the order of calls decides the look. The private helpers are the steps
 * drawing shares, and stroking depends on a pen having been selected beforehand.
 */
#pragma once
// A canvas over a cairo image surface. Outside a call the context's matrix is the identity; each
// call applies the viewport origin itself, so the clip stack (cairo save/restore) and the origin
// never undo each other.
#include "platform/soui/render/IRenderTarget.h"
#include "platform/soui/render/SBitmap.h"

#include <cairo.h>

namespace SOUI
{
class SRenderTarget : public TObjRefImpl<IRenderTarget>
{
public:
    SRenderTarget(int width, int height);
    ~SRenderTarget() override;

    HRESULT Resize(SIZE size) override;
    CSize GetSize() const override;
    // A raw pointer to the canvas, which m_canvas goes on owning.
    IBitmap* GetCurrentBitmap() override { return m_canvas; }

    CPoint GetViewportOrg() const override { return m_org; }
    void SetViewportOrg(POINT org, POINT* old = nullptr) override;
    void OffsetViewportOrg(int dx, int dy, POINT* old = nullptr) override;

    void PushClipRect(const RECT& rc) override;
    void PushClipRoundRect(const RECT& rc, POINT radius) override;
    void PushClipEllipse(const RECT& rc) override;
    void PushClipPath(IPath* path) override;
    void PopClip() override;
    int GetClipDepth() const override { return m_clipDepth; }
    CRect GetClipBox() const override;

    void SetPen(IPen* pen) override { m_pen = pen; }
    IPen* GetCurrentPen() const override { return m_pen; }
    void SetFont(IFont* font) override { m_font = font; }
    IFont* GetCurrentFont() const override { return m_font; }
    COLORREF SetTextColor(COLORREF color) override;
    COLORREF GetTextColor() const override { return m_textColor; }

    void FillSolidRect(const RECT& rc, COLORREF color) override;
    void ClearRect(const RECT& rc, COLORREF color) override;
    void FillSolidRoundRect(const RECT& rc, POINT radius, COLORREF color) override;
    void FillSolidEllipse(const RECT& rc, COLORREF color) override;
    void FillPath(IPath* path, COLORREF color) override;

    void DrawRectangle(const RECT& rc) override;
    void DrawRoundRect(const RECT& rc, POINT radius) override;
    void DrawEllipse(const RECT& rc) override;
    void DrawLines(const POINT* points, size_t count) override;
    void DrawPath(IPath* path) override;
    void DrawArrow(POINT from, POINT to, int headLength) override;

    void DrawBitmap(const RECT& dst, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha = 0xFF) override;
    void DrawBitmapEx(const RECT& dst, IBitmap* bmp, const RECT& src, UINT expandMode,
                      BYTE alpha = 0xFF) override;
    void DrawBitmap9Patch(const RECT& dst, IBitmap* bmp, const RECT& src, const RECT& margin, UINT expandMode,
                          BYTE alpha = 0xFF) override;
    void BitBlt(const RECT& dst, IRenderTarget* src, int xSrc, int ySrc, DWORD rop = SRCCOPY) override;
    void AlphaBlend(const RECT& dst, IRenderTarget* src, const RECT& srcRect, BYTE alpha) override;

    int DrawText(const SStringW& text, RECT* rc, UINT format) override;
    // With the defaults, -1 sets no width limit and DT_SINGLELINE turns line breaks into spaces,
    // so the text is measured as one unbounded line.
    CSize MeasureText(const SStringW& text, int maxWidth = -1, UINT format = DT_SINGLELINE) override;

    void Blur(const RECT& rc, float radius) override;
    void RecordTextCuts(bool on) override;
    std::vector<STextCut> TakeTextCuts() override;

    // Lends the context out. Its matrix is the identity between calls, so code drawing on it
    // directly must add GetViewportOrg itself.
    cairo_t* Context() const { return m_cr; }

private:
    // Starts a drawing call: saves the state and applies the origin.
    void Begin();
    // Must pair with Begin. Clips live on the same cairo save/restore stack, so an unmatched call
    // would make a later PopClip restore the wrong level.
    void End();
    // Strokes the current path with the pen; false when there is no usable pen.
    bool StrokeWithPen();
    void RoundRectPath(const RECT& rc, POINT radius, double inset);
    void PaintPart(const CRect& dst, cairo_surface_t* surface, const CRect& src, UINT mode, BYTE alpha);
    void CreateContext();

    CAutoRefPtr<SBitmap> m_canvas;
    // A plain cairo pointer, so unlike the counted members it is not released by itself and needs
    // cairo_destroy.
    cairo_t* m_cr = nullptr;
    CPoint m_org;
    // Counted here because cairo has no call that tells how deep its save stack is.
    int m_clipDepth = 0;
    CAutoRefPtr<IPen> m_pen;
    CAutoRefPtr<IFont> m_font;
    COLORREF m_textColor = RGBA(0, 0, 0, 255);
    bool m_recordCuts = false;
    std::vector<STextCut> m_cuts;
};
} // namespace SOUI
