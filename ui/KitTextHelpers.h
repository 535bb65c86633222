#pragma once
// Measuring and shortening texts in a kit window's font.
#include "platform/soui/core/SWindow.h"

// The text's size in the window's font; 0 x 0 for an empty text, no window or no canvas.
SOUI::CSize CalcTextSize(SOUI::SWindow* wnd, const SOUI::SStringW& text);
// The same, wrapped at maxWidth.
SOUI::CSize CalcTextSizeWrapped(SOUI::SWindow* wnd, const SOUI::SStringW& text, int maxWidth);
// The text, or its front + "..." + back fitted into the rectangle's width.
SOUI::SStringW EllipsizeMiddle(const SOUI::SStringW& text, SOUI::SWindow* wnd, const SOUI::CRect* rc = nullptr);
// The text, or its longest fitting front + "...".
SOUI::SStringW EllipsizeEnd(SOUI::SWindow* wnd, const SOUI::SStringW& text, const SOUI::CRect* rc = nullptr);
// The name, or a front of its stem + "... " + its extension.
SOUI::SStringW EllipsizeFileName(SOUI::SWindow* wnd, const SOUI::SStringW& name, const SOUI::CRect* rc = nullptr);
// The path shortened in its middle ("...") to the window's client width, keeping the file name.
SOUI::SStringW CompactPathText(SOUI::SWindow* wnd, const SOUI::SStringW& path);
