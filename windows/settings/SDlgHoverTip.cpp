/*
 * Deletes itself on its window's final message, so create it with new.
 */
#include "windows/settings/SDlgHoverTip.h"

#include "ui/ResIndex.h"

SDlgHoverTip::SDlgHoverTip() : SDlgBaseWnd(UIRES.LAYOUT.XML_HOVERTIP) {}

void SDlgHoverTip::OnFinalMessage(HWND hWnd)
{
    SDlgBaseWnd::OnFinalMessage(hWnd);
    delete this;
}
