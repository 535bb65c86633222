#pragma once
// The frosted-glass step of the blur window: its radius attribute and the blur of what lies
// under its client rectangle, done in place on the canvas.
#include "platform/soui/render/IRenderTarget.h"

class BlurWindowCore
{
public:
    // "blur": a number read as "%f"; a value that is no number leaves the radius as it was.
    HRESULT SetBlurAttribute(const SOUI::SStringW& value);
    float Radius() const { return m_radius; }
    // Blurs the canvas inside the client rectangle only (cut to the canvas); radius 0 changes
    // nothing.
    void Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client) const;

private:
    float m_radius = 10.0f;
};
