/*
 * Works out width and height separately as a share of the work area, limits them at the window's
 * scale and centres the result.
 */
#include "windows/main/CalcCenteredWindowRect.h"

RECT CalcCenteredWindowRect(const CenteredWindowSpec& spec, const RECT& workArea, int dpiPercent)
{
    const int dpi = dpiPercent > 0 ? dpiPercent : 100;
    const int workW = workArea.right - workArea.left;
    const int workH = workArea.bottom - workArea.top;
    auto fit = [dpi](int size, int defaults, int minimum)
    {
        // At 150 percent a default of 1000 allows 1500 pixels: a share of 1600 is cut to 1500 and
        // returned as 1000.
        if (size > defaults * dpi / 100)
            size = defaults * dpi / 100;
        else if (size < minimum * dpi / 100)
            size = minimum * dpi / 100;
        return size * 100 / dpi;
    };
    // Multiplied before dividing, as the integer ratio alone would be 0 for a default below the
    // reference.
    const int w = fit(workW * spec.defaults.cx / spec.reference.cx, spec.defaults.cx, spec.minimum.cx);
    const int h = fit(workH * spec.defaults.cy / spec.reference.cy, spec.defaults.cy, spec.minimum.cy);
    // Centred in the work area where it lies, which need not start at the screen's corner.
    const int left = workArea.left + (workW - w) / 2;
    const int top = workArea.top + (workH - h) / 2;
    return RECT{left, top, left + w, top + h};
}
