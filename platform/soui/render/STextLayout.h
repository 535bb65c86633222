#pragma once
// The one text layout path: drawing and measuring build the same pango layout from the same
// font, text, width and format, so a box of the measured size holds the drawn text exactly.
#include "platform/soui/render/IFont.h"

#include <cairo.h>
#include <pango/pangocairo.h>

namespace SOUI
{
class STextLayout
{
public:
    // width: the box width for wrapping and ellipsis, or <= 0 for none. height: for wrapped text
    // with an ellipsis, the box height its lines are cut to (the last shown line ends in "…"),
    // or <= 0 for no limit.
    STextLayout(cairo_t* cr, IFont* font, const SStringW& text, int width, UINT format, int height = -1);
    ~STextLayout();
    STextLayout(const STextLayout&) = delete;
    STextLayout& operator=(const STextLayout&) = delete;

    // Relative to the layout's origin, in whole pixels: the measured box (the logical
    // rectangle, widened where the ink reaches beyond it), and the two it is made of.
    CRect Box() const { return m_box; }
    CRect Logical() const { return m_logical; }
    CRect Ink() const { return m_ink; }
    // Glyphs the fonts could not draw (shown as boxes).
    int UnknownGlyphs() const;
    PangoLayout* Layout() const { return m_layout; }

    // Draws with the box placed in rc by the format's alignment.
    void Draw(cairo_t* cr, const RECT& rc, UINT format) const;
    // Where Draw puts the layout's origin.
    CPoint Origin(const RECT& rc, UINT format) const;

    // The layout settings for a fresh measuring context (antialias, hinting).
    static void ApplyFontOptions(PangoContext* context);

private:
    PangoLayout* m_layout = nullptr;
    CRect m_logical;
    CRect m_ink;
    CRect m_box;
};
} // namespace SOUI
