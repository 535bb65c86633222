/*
 * Integer style codes and a reference-counted pen interface whose width, style and colour can each
 * be read and changed after creation.
 */
#pragma once
// Line style for outlines, lines and paths.
#include "platform/soui/base/SBase.h"

namespace SOUI
{
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;

struct IPen : IObjRef
{
    virtual int GetWidth() const = 0;
    virtual void SetWidth(int width) = 0;
    virtual int GetStyle() const = 0;
    virtual void SetStyle(int style) = 0;
    virtual COLORREF GetColor() const = 0;
    virtual void SetColor(COLORREF color) = 0;
};
} // namespace SOUI
