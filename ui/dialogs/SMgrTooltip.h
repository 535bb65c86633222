#pragma once
// The tooltip object of a program window: routes the kit's tooltip calls to one common tooltip
// window of its own (key 0) or, per control, to other tooltip objects.
#include "platform/soui/core/IToolTip.h"

#include <map>

namespace SOUI
{
class SWindow;

class SMgrTooltip : public IToolTip
{
public:
    SMgrTooltip();
    ~SMgrTooltip() override;
    SMgrTooltip(const SMgrTooltip&) = delete;
    SMgrTooltip& operator=(const SMgrTooltip&) = delete;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    void UpdateTip(const TIPID& id, CRect rc, const SStringW& text, int scale) override;
    void ClearTip() override;
    void RelayEvent(const MSG* pMsg) override;

    // The object stored before under the key, or null.
    IToolTip* SetTip(DWORD key, IToolTip* tip);
    void SetTipForWindow(SWindow* control, IToolTip* tip, bool withDescendants);
    void RemoveTip(DWORD key);
    IToolTip* GetTip(DWORD key) const;
    // Only this host's messages move or hide the common tip.
    void SetHost(HWND host);

private:
    std::map<DWORD, IToolTip*> m_tips;
};
} // namespace SOUI
