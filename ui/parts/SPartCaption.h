#pragma once
// The handler of the main window's caption bar: it names the window, feeds the splash its
// start-up steps, shows the window once its set-up has finished (UM_PART_STARTUP, posted so it
// runs from the message loop), runs the automatic update check, serves the caption menu and asks
// before the program closes.
#include "ui/dialogs/ISCtrlPartHandler.h"
#include "ui/dialogs/SCtrlPart.h"

#include "platform/soui/core/SEvents.h"
#include "ui/UiMessageIds.h"

#include <functional>
#include <map>
#include <string>

class CBLLUpdateCheck;

namespace SOUI
{
class SImageWndEx;

class SPartCaption : public ISCtrlPartHandler
{
public:
    static constexpr const wchar_t* kProductName = L"Selvarinth Screen Mirroring";
    // Pages opened when the remote configuration names none.
    static constexpr const wchar_t* kHelpPage = L"https://selvarinth.invalid/guide";
    static constexpr const wchar_t* kCommunityPage = L"https://selvarinth.invalid/community";
    // The start-up waits at most this long for the remote configuration before the update check.
    static constexpr UINT kConfigWaitMs = 5000;
    static constexpr UINT_PTR kConfigWaitTimer = 31110;

    SPartCaption(SHostWnd* host, SCtrlPart* part);
    ~SPartCaption() override;

    void SetMenuName(const SStringW& name) { m_menuName = name; }
    const SStringW& GetMenuName() const { return m_menuName; }

    // 1 when the main window may close. With ask set, the user is asked first.
    virtual int ConfirmClose(bool ask);
    bool IsClosingForUpdate() const { return m_closingForUpdate; }
    void OpenCommunity();
    void CheckUpdateManual();
    bool CheckPendingPopups() const;

    void OnInit() override;
    void OnCommand(UINT notifyCode, int id, HWND ctrl) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCopyData(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    virtual bool ShowDropMenu(EventArgs* e);

    // Where CD_WEB_SCRIPT texts go: the web dialog the part holds, when it holds one.
    void SetWebScriptTarget(std::function<void(const std::wstring&)> run) { m_webScript = std::move(run); }
    // The update check the part runs; tests put their own in its place.
    void SetUpdateCheck(std::function<bool(HWND, const std::wstring&, bool)> check)
    {
        m_updateCheck = std::move(check);
    }

protected:
    virtual void OnStartup();

private:
    void ContinueStartup();
    bool RunUpdateCheck(bool manual);

    SWindow* m_title = nullptr;
    SImageWndEx* m_head = nullptr;
    SWindow* m_menuButton = nullptr;
    std::function<void(const std::wstring&)> m_webScript;
    SStringW m_menuName = L"SMENUEX:menu";
    bool m_closingForUpdate = false;
    bool m_waitingForConfig = false;
    std::map<std::wstring, bool> m_popups;
    std::function<bool(HWND, const std::wstring&, bool)> m_updateCheck;
};

// The variant the main window uses.
class SPartCaptionOvs : public SPartCaption
{
public:
    SPartCaptionOvs(SHostWnd* host, SCtrlPart* part) : SPartCaption(host, part)
    {
        SetMenuName(L"LAYOUTGLOBAL:menu_caption_ovs");
    }
    void OnInit() override { SPartCaption::OnInit(); }
    void OnCommand(UINT notifyCode, int id, HWND ctrl) override
    {
        SPartCaption::OnCommand(notifyCode, id, ctrl);
    }
};
} // namespace SOUI
