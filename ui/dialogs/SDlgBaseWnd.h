#pragma once
// The base of the program's modeless top-level windows: a kit host with its own theme styles,
// the program's tooltips, DPI scaling, a size repair on display changes, and forwarding of host
// messages to part windows.
#include "platform/soui/core/SHostWnd.h"
#include "ui/dialogs/SDlgShared.h"
#include "ui/dialogs/SDpiHandler.h"

namespace SOUI
{
class SMgrTooltip;

class SDlgBaseWnd : public SHostWnd, public SDpiHandler<SDlgBaseWnd>
{
public:
    explicit SDlgBaseWnd(const SStringW& layoutName = SStringW());
    ~SDlgBaseWnd() override;

    // A popup of the layout's own size (or an empty one without a layout), not shown.
    HWND Create(HWND parent = nullptr, const wchar_t* title = nullptr);

    BOOL InitFromXml(SXmlNode node) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    void AddPartWnd(SWindow* part) { m_shared.AddPartWnd(part); }
    void RemovePartWnd(SWindow* part) { m_shared.RemovePartWnd(part); }
    void ClearPartWnds() { m_shared.ClearPartWnds(); }
    SMgrTooltip* GetMgrTooltip() const;

    const SStringW& GetStyleName() const { return m_styleName; }

protected:
    SDlgShared m_shared;
    SStringW m_styleName;
    bool m_useMgrTooltip = true;
};
} // namespace SOUI
