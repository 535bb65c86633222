#pragma once
// A shape of lines and curves, in canvas coordinates (before the viewport origin).
#include "platform/soui/base/SBase.h"

namespace SOUI
{
struct IPath : IObjRef
{
    virtual void reset() = 0;
    virtual void moveTo(float x, float y) = 0;
    virtual void lineTo(float x, float y) = 0;
    virtual void quadTo(float x1, float y1, float x2, float y2) = 0;
    virtual void cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) = 0;
    virtual void addRect(const RECT& rc) = 0;
    virtual void addRoundRect(const RECT& rc, float rx, float ry) = 0;
    virtual void addOval(const RECT& rc) = 0;
    virtual void close() = 0;
    virtual bool isEmpty() const = 0;
    // The smallest whole-pixel rectangle around the points.
    virtual CRect getBounds() const = 0;
};
} // namespace SOUI
