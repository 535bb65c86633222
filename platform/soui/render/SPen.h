/*
 * Holds the style, colour and width that SRenderTarget reads at the moment it strokes, so a change
 * to a selected pen shows from the next stroke on. Values are stored unchecked; a width of 0 or
 * less strokes nothing.
 */
#pragma once
#include "platform/soui/render/IPen.h"

namespace SOUI
{
class SPen : public TObjRefImpl<IPen>
{
public:
    SPen(int style, COLORREF color, int width) : m_style(style), m_color(color), m_width(width) {}

    int GetWidth() const override { return m_width; }
    void SetWidth(int width) override { m_width = width; }
    int GetStyle() const override { return m_style; }
    void SetStyle(int style) override { m_style = style; }
    COLORREF GetColor() const override { return m_color; }
    void SetColor(COLORREF color) override { m_color = color; }

private:
    int m_style;
    COLORREF m_color;
    int m_width;
};
} // namespace SOUI
