#pragma once
// A pop-up host (menu, drop-down list) run modally on the thread's one pump: shown without taking
// the activation at a screen rectangle kept inside its monitor, it holds the mouse until it ends.
// Esc, a press outside it, a WM_QUIT of the thread or its owner going away end it with 0; the
// press that ends it is not delivered anywhere. Sends from other threads are served meanwhile,
// as by every loop of the kit.
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SMessageLoop.h"

namespace SOUI
{
class SPopupWnd : public SHostWnd
{
public:
    SPopupWnd() = default;
    ~SPopupWnd() override;

    // The rectangle of `size` with its top-left at `at`, inside the work area of the monitor
    // nearest `at`. When it does not fit below, it goes above `flipBottom` (its bottom there);
    // one larger than the work area is cut to it.
    static CRect Place(POINT at, CSize size, int flipBottom);

    // Creates the window at rc (screen) over the tree loaded before, owned by owner, and runs
    // until EndPopup or a cancel; returns the code (0 for a cancel). The window is destroyed
    // before it returns. 0 at once when it cannot be made or is already running.
    int RunModal(HWND owner, const CRect& rc);
    void EndPopup(int code);
    bool IsRunning() const { return m_loop != nullptr; }
    // The innermost running pop-up of the calling thread, or null.
    static SPopupWnd* Current();

protected:
    // A key message while the pop-up runs (keys go to the owner, which keeps the activation);
    // TRUE when taken. Esc is handled before.
    virtual BOOL OnPopupKey(const MSG&) { return FALSE; }

private:
    struct Filter : IMessageFilter
    {
        SPopupWnd* self;
        explicit Filter(SPopupWnd* s) : self(s) {}
        BOOL PreTranslateMessage(MSG* pMsg) override { return self->FilterMessage(*pMsg); }
    };
    BOOL FilterMessage(const MSG& msg);

    SMessageLoop* m_loop = nullptr;
    HWND m_owner = nullptr;
    bool m_ended = false;
    int m_code = 0;
};
} // namespace SOUI
