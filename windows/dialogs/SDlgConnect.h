#pragma once
// Asks whether a named device may connect. The cancel button counts down from ten seconds and
// cancels by itself at zero. DoModal: IDOK accepted, IDCANCEL refused or timed out, 8 closed.
#include "ui/dialogs/SDlgBase.h"

#include <string>

class SDlgConnect : public SOUI::SDlgBase
{
public:
    static constexpr UINT_PTR kCountdownTimer = 53;
    static constexpr int kCountdownStart = 10;
    static constexpr int kMinWidth = 250;
    static constexpr int kTextMargin = 80;

    explicit SDlgConnect(std::wstring deviceName);

    int GetCountdown() const { return m_countdown; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    bool HandleEvent(SOUI::EventArgs* e) override;

private:
    void OnInitDialog();
    // false for a timer that is not the countdown's.
    bool OnTimer(UINT_PTR id);
    void OnOk();
    void OnCancel();
    void OnClose();
    void End(int code);
    void ShowCountdown();

    std::wstring m_deviceName;
    SOUI::SWindow* m_btnCancel = nullptr;
    int m_countdown = kCountdownStart;
};
