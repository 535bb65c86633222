#include "platform/soui/render/STextLayout.h"

#include "platform/soui/render/SFont.h"

namespace SOUI
{
void STextLayout::ApplyFontOptions(PangoContext* context)
{
    // Set in code so that the result does not depend on the user's fontconfig settings.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 96.0);
}

STextLayout::STextLayout(cairo_t* cr, IFont* font, const SStringW& text, int width, UINT format, int height)
{
    m_layout = pango_cairo_create_layout(cr);
    ApplyFontOptions(pango_layout_get_context(m_layout));
    pango_layout_context_changed(m_layout);

    CAutoRefPtr<IFont> fallback;
    if (!font)
    {
        fallback.Attach(new SFont(FontDesc()));
        font = fallback;
    }
    pango_layout_set_font_description(m_layout, static_cast<SFont*>(font)->PangoDesc());
    if (font->IsUnderline() || font->IsStrikeOut())
    {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font->IsUnderline())
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font->IsStrikeOut())
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(m_layout, attrs);
        pango_attr_list_unref(attrs);
    }

    SStringW shown = text;
    // Tabs and the like stay as they are; a single line shows line breaks as spaces.
    if (format & DT_SINGLELINE)
        for (wchar_t& c : shown)
            if (c == L'\n' || c == L'\r')
                c = L' ';
    const SStringA utf8 = S_CW2A(shown);
    pango_layout_set_text(m_layout, utf8.c_str(), static_cast<int>(utf8.size()));

    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    const bool ellipsis = (format & DT_END_ELLIPSIS) != 0;
    if (width > 0 && (wrap || ellipsis))
    {
        pango_layout_set_width(m_layout, width * PANGO_SCALE);
        pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD_CHAR);
        // Unwrapped lines are each cut to the width; wrapped text is cut after the last line
        // that fits the height.
        if (ellipsis && !wrap)
            pango_layout_set_ellipsize(m_layout, PANGO_ELLIPSIZE_END);
        if (ellipsis && wrap && height > 0)
        {
            pango_layout_set_height(m_layout, height * PANGO_SCALE);
            pango_layout_set_ellipsize(m_layout, PANGO_ELLIPSIZE_END);
        }
    }
    PangoAlignment align = PANGO_ALIGN_LEFT;
    if (format & DT_CENTER)
        align = PANGO_ALIGN_CENTER;
    else if (format & DT_RIGHT)
        align = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(m_layout, align);

    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(m_layout, &ink, &logical);
    m_logical = CRect(logical.x, logical.y, logical.x + logical.width, logical.y + logical.height);
    m_ink = CRect(ink.x, ink.y, ink.x + ink.width, ink.y + ink.height);
    // Glyphs may reach past their advance ("K" at the end of a line); the box holds both, so
    // the text drawn in a box of the measured size stays inside it.
    m_box = m_logical | m_ink;
    // An empty text measures nothing at all.
    if (text.empty())
        m_box.SetRect(0, 0, 0, 0);
}

STextLayout::~STextLayout()
{
    if (m_layout)
        g_object_unref(m_layout);
}

int STextLayout::UnknownGlyphs() const
{
    return pango_layout_get_unknown_glyphs_count(m_layout);
}

CPoint STextLayout::Origin(const RECT& rc, UINT format) const
{
    const CRect box(rc);
    int x = box.left;
    if (format & DT_CENTER)
        x = box.left + (box.Width() - m_box.Width()) / 2;
    else if (format & DT_RIGHT)
        x = box.right - m_box.Width();
    int y = box.top;
    if (format & DT_VCENTER)
        y = box.top + (box.Height() - m_box.Height()) / 2;
    else if (format & DT_BOTTOM)
        y = box.bottom - m_box.Height();
    return CPoint(x - m_box.left, y - m_box.top);
}

void STextLayout::Draw(cairo_t* cr, const RECT& rc, UINT format) const
{
    const CPoint org = Origin(rc, format);
    cairo_move_to(cr, org.x, org.y);
    pango_cairo_show_layout(cr, m_layout);
}
} // namespace SOUI
