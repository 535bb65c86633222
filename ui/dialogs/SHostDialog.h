#pragma once
// A kit host run as a modal dialog: made, sent WM_INITDIALOG, shown, run on a message loop of its
// own (which serves sends from other threads like every kit loop) until EndDialog, and the parent
// enabled again on every way out. Widgets with the ids 1, 2 and 8, Enter and Esc end it.
#include "platform/soui/core/SHostWnd.h"

#include <memory>

namespace SOUI
{
class SHostDialog : public SHostWnd
{
public:
    static constexpr int RC_INIT = static_cast<int>(0xCCCCCCCCu);

    explicit SHostDialog(const SStringW& layoutName = SStringW());
    ~SHostDialog() override;

    // The result code; 0 when the window cannot be made, RC_INIT when a WM_QUIT ended the run.
    virtual int DoModal(HWND parent = nullptr);
    // The first end of a run wins.
    virtual void EndDialog(int code);

    void OnOK() { EndDialog(1); }
    void OnCancel() { EndDialog(2); }
    void OnClose() { EndDialog(8); }

    int GetResult() const { return m_result; }
    bool IsEnded() const { return m_result != RC_INIT; }
    // The last DoModal could not make the window.
    bool CreateFailed() const { return m_createFailed; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    // Command events from the layout; a derived dialog handles its own first and falls back here.
    virtual bool HandleEvent(EventArgs* e);
    SMessageLoop* DialogLoop() { return m_loop.get(); }

private:
    bool OnRootEvent(EventArgs* e) { return HandleEvent(e); }

    int m_result = RC_INIT;
    bool m_createFailed = false;
    std::unique_ptr<SMessageLoop> m_loop;
};
} // namespace SOUI
