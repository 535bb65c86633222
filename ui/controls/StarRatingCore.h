#pragma once
// The star rating control's state: its five attributes, the chosen count the pointer sets, the
// desired size and the painting of the stars and the chosen stars over them.
#include "platform/soui/render/IRenderTarget.h"
#include "platform/soui/res/ISkinObj.h"
#include "ui/controls/StarRatingGeometry.h"

class StarRatingCore
{
public:
    // "starfore", "starchoose" (skin names, looked up at the scale), "stargap", "starnums",
    // "starchoosenums" (integers); E_NOTIMPL for others, which the kit's window takes.
    HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, int scale = 100);
    // The skins again at the new scale.
    void OnScaleChanged(int scale);
    // The pointer at x (relative to the client left); true when the control is to be redrawn.
    bool OnMouseMove(int x);
    int GetChooseNums() const { return m_chosen; }
    // False without a star skin (the kit window's own size applies then).
    bool DesiredSize(const SOUI::CRect& padding, SOUI::CSize& out) const;
    void Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client) const;

private:
    StarRatingGeometry Geometry() const;

    SOUI::SStringW m_foreName, m_chooseName;
    SOUI::CAutoRefPtr<SOUI::ISkinObj> m_fore, m_choose;
    int m_gap = 0;
    int m_count = 1;
    int m_chosen = 1;
};
