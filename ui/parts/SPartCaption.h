#pragma once
// The handler of the main window's caption bar: it names the window, feeds the splash its
// start-up steps, shows the window once its set-up has finished (UM_PART_STARTUP, posted so it
// runs from the message loop) and asks before the program closes. The menu and the update check
// are not here yet.
#include "ui/dialogs/ISCtrlPartHandler.h"
#include "ui/dialogs/SCtrlPart.h"

#include "ui/UiMessageIds.h"

namespace SOUI
{
class SPartCaption : public ISCtrlPartHandler
{
public:
    static constexpr const wchar_t* kProductName = L"Selvarinth Screen Mirroring";

    SPartCaption(SHostWnd* host, SCtrlPart* part) : ISCtrlPartHandler(host, part) {}

    void SetMenuName(const SStringW& name) { m_menuName = name; }
    const SStringW& GetMenuName() const { return m_menuName; }

    // 1 when the main window may close. With ask set, the user is asked first.
    virtual int ConfirmClose(bool ask);
    bool IsClosingForUpdate() const { return m_closingForUpdate; }

    void OnInit() override;
    void OnCommand(UINT, int, HWND) override {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCopyData(WPARAM, LPARAM) override { return 0; }

protected:
    virtual void OnStartup();

private:
    SStringW m_menuName;
    bool m_closingForUpdate = false;
};

// The variant the main window uses.
class SPartCaptionOvs : public SPartCaption
{
public:
    using SPartCaption::SPartCaption;
};
} // namespace SOUI
