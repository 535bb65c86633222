#pragma once
// A canvas: the window's drawing surface or an offscreen picture. Coordinates are shifted by the
// viewport origin; drawing stays inside the clip stack's intersection. Colours are kit colours
// (straight alpha); fills blend over what is there unless said otherwise.
#include "platform/soui/render/IBitmap.h"
#include "platform/soui/render/IFont.h"
#include "platform/soui/render/IPath.h"
#include "platform/soui/render/IPen.h"

#include <vector>

namespace SOUI
{
// A text drawn cut: rc at the canvas (viewport origin applied) and the size it needed there.
struct STextCut
{
    SStringW text;
    CRect box;
    CSize needed;
    bool ellipsis = false;
};

// DrawBitmapEx modes (low 16 bits); the filter level goes into the high 16 bits.
constexpr UINT EM_NULL = 0;    // drawn once at its own size from the top left, cut to dst
constexpr UINT EM_STRETCH = 1; // scaled to dst
constexpr UINT EM_TILE = 2;    // repeated from the top left
constexpr UINT MakeExpandMode(UINT mode, FilterLevel filter)
{
    return (mode & 0xFFFF) | (static_cast<UINT>(filter) << 16);
}

// Blit operations.
constexpr DWORD SRCCOPY = 0x00CC0020;  // replaces the pixels
constexpr DWORD SRCALPHA = 0x00000001; // blends over them

struct IRenderTarget : IObjRef
{
    // A new size; the content is transparent afterwards and the clips are reset.
    virtual HRESULT Resize(SIZE size) = 0;
    virtual CSize GetSize() const = 0;
    // The canvas pixels (shared, not a copy).
    virtual IBitmap* GetCurrentBitmap() = 0;

    virtual CPoint GetViewportOrg() const = 0;
    virtual void SetViewportOrg(POINT org, POINT* old = nullptr) = 0;
    virtual void OffsetViewportOrg(int dx, int dy, POINT* old = nullptr) = 0;

    // The clip stack. Each push narrows the drawing area; PopClip undoes the newest push.
    virtual void PushClipRect(const RECT& rc) = 0;
    virtual void PushClipRoundRect(const RECT& rc, POINT radius) = 0;
    virtual void PushClipEllipse(const RECT& rc) = 0;
    virtual void PushClipPath(IPath* path) = 0;
    virtual void PopClip() = 0;
    virtual int GetClipDepth() const = 0;
    // The bounding box of the drawing area, in viewport coordinates.
    virtual CRect GetClipBox() const = 0;

    virtual void SetPen(IPen* pen) = 0;
    virtual IPen* GetCurrentPen() const = 0;
    virtual void SetFont(IFont* font) = 0;
    virtual IFont* GetCurrentFont() const = 0;
    virtual COLORREF SetTextColor(COLORREF color) = 0; // returns the previous one
    virtual COLORREF GetTextColor() const = 0;

    virtual void FillSolidRect(const RECT& rc, COLORREF color) = 0;
    // Replaces the pixels with the colour, alpha included (no blending).
    virtual void ClearRect(const RECT& rc, COLORREF color) = 0;
    virtual void FillSolidRoundRect(const RECT& rc, POINT radius, COLORREF color) = 0;
    virtual void FillSolidEllipse(const RECT& rc, COLORREF color) = 0;
    virtual void FillPath(IPath* path, COLORREF color) = 0;

    // Outlines with the current pen, centred on the rectangle's inner pixel edge.
    virtual void DrawRectangle(const RECT& rc) = 0;
    virtual void DrawRoundRect(const RECT& rc, POINT radius) = 0;
    virtual void DrawEllipse(const RECT& rc) = 0;
    virtual void DrawLines(const POINT* points, size_t count) = 0;
    virtual void DrawPath(IPath* path) = 0;
    // A line from 'from' to 'to' with a filled head of headLength pixels at 'to'.
    virtual void DrawArrow(POINT from, POINT to, int headLength) = 0;

    // The source picture from (xSrc, ySrc) at its own size into dst.
    virtual void DrawBitmap(const RECT& dst, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha = 0xFF) = 0;
    // src of the picture into dst by the mode (EM_*, filter in the high 16 bits).
    virtual void DrawBitmapEx(const RECT& dst, IBitmap* bmp, const RECT& src, UINT expandMode,
                              BYTE alpha = 0xFF) = 0;
    // Nine-patch: the margins of src (left, top, right, bottom widths) keep their size, the
    // edges stretch or tile along one axis and the middle along both.
    virtual void DrawBitmap9Patch(const RECT& dst, IBitmap* bmp, const RECT& src, const RECT& margin,
                                  UINT expandMode, BYTE alpha = 0xFF) = 0;
    // Pixels of another canvas at (xSrc, ySrc) into dst: SRCCOPY replaces, SRCALPHA blends.
    virtual void BitBlt(const RECT& dst, IRenderTarget* src, int xSrc, int ySrc, DWORD rop = SRCCOPY) = 0;
    virtual void AlphaBlend(const RECT& dst, IRenderTarget* src, const RECT& srcRect, BYTE alpha) = 0;

    // Text in the current font and text colour. DT_* formats: alignment, DT_SINGLELINE or
    // DT_WORDBREAK, DT_END_ELLIPSIS ("dotted": a line longer than rc, or wrapped text taller
    // than rc, ends in an ellipsis); DT_CALCRECT only measures and sets rc's right and bottom.
    // Returns the text height.
    virtual int DrawText(const SStringW& text, RECT* rc, UINT format) = 0;
    // The size DrawText needs: wrapped at maxWidth when it is > 0 and DT_WORDBREAK is given;
    // with DT_END_ELLIPSIS and maxWidth > 0 a longer single line is cut to maxWidth.
    virtual CSize MeasureText(const SStringW& text, int maxWidth = -1, UINT format = DT_SINGLELINE) = 0;

    // A Gaussian blur of radius pixels, inside rc only.
    virtual void Blur(const RECT& rc, float radius) = 0;

    // While on, each DrawText that cannot show its whole text in rc is noted: an ellipsis took
    // its end, a line reaches past rc's sides, or its lines reach below rc. Switching empties it.
    virtual void RecordTextCuts(bool on) = 0;
    virtual std::vector<STextCut> TakeTextCuts() = 0;
};
} // namespace SOUI
