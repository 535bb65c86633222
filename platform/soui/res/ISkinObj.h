#pragma once
// Skins: named pictures or colours that controls draw by state. A skin is defined at scale 100
// and copied for another scale on demand.
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SXml.h"

namespace SOUI
{
class SUiContext;

// Button-like states of the pictures' slices.
constexpr int WndState_Normal = 0;
constexpr int WndState_Hover = 1;
constexpr int WndState_PushDown = 2;
constexpr int WndState_Disable = 3;

struct ISkinObj : IObjRef
{
    // The XML class ("imglist", "imgframe", ...).
    virtual SStringW GetClassName() const = 0;
    virtual SStringW GetName() const = 0;
    // S_OK taken, S_FALSE taken without effect on the look, E_FAIL rejected.
    virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value) = 0;
    // Called once every attribute of the definition is set.
    virtual void OnInitFinished() = 0;
    virtual int GetStates() const = 0;
    // The size of one state's slice at the skin's scale (0x0 for colours).
    virtual CSize GetSkinSize() const = 0;
    virtual void DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 0xFF) = 0;
    virtual int GetScale() const = 0;
    // A copy for another scale (the skin itself when the scale is its own); null when it fails.
    virtual CAutoRefPtr<ISkinObj> Scale(int scale) = 0;
};
} // namespace SOUI
