#pragma once
// The common tooltip window: hidden until the mouse rests 300 ms on a control with a tip, then
// shown 24 pixels below the cursor for 5 s, without taking the activation.
#include "platform/soui/core/IToolTip.h"
#include "ui/dialogs/SDlgBaseWnd.h"

namespace SOUI
{
class STooltipCmn : public IToolTip, public SDlgBaseWnd
{
public:
    static constexpr UINT_PTR kTimerShow = 1;
    static constexpr UINT_PTR kTimerHide = 2;
    static constexpr int kCursorGap = 24;
    static constexpr int kMaxWidth = 600;

    STooltipCmn();

    // A new hidden tooltip window; null when its window cannot be made. It deletes itself
    // when its window is destroyed.
    static STooltipCmn* CreateCommon();

    // Only messages of this host window (when set) move or hide the tip.
    void SetHostWnd(HWND host) { m_host = host; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    void UpdateTip(const TIPID& id, CRect rc, const SStringW& text, int scale) override;
    void ClearTip() override;
    void RelayEvent(const MSG* pMsg) override;

    void SetVisibleTip(bool show);

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    const SStringW& GetTipText() const { return m_text; }
    UINT m_delayMs = 300;
    UINT m_showMs = 5000;

protected:
    void OnFinalMessage(HWND) override { delete this; }

private:
    CSize FitText() const;

    SStringW m_text;
    CRect m_rcTarget;
    SWindow* m_textCtrl = nullptr;
    HWND m_host = nullptr;
};
} // namespace SOUI
