#pragma once
// The handler of the main window's bottom bar: links to the product's site and to customer
// support, the upgrade button (shown when the remote version is newer), the version text, and
// the advertisement view with its panel.
#include "ui/dialogs/ISCtrlPartHandler.h"
#include "ui/dialogs/SCtrlPart.h"

#include "platform/soui/core/SEvents.h"
#include "ui/online/BLLAdvertiseUI.h"

#include <functional>
#include <memory>
#include <string>

namespace SOUI
{
// Opens the address, or the default when it is empty; true when the shell started something.
bool OpenUrlOrDefault(HWND parent, const std::wstring& address, const std::wstring& defaultAddress);
bool OpenProductPage(HWND parent);

// Whether the upgrade button shows: only when allowed and the remote version is newer than ours.
bool UpdateButtonVisible(bool allowed, const std::wstring& remoteVersion);

class SPartBottom : public ISCtrlPartHandler, public IBLLAdvertiseUI
{
public:
    static constexpr const wchar_t* kProductPage = L"https://selvarinth.invalid/";
    static constexpr const wchar_t* kContactPage = L"https://selvarinth.invalid/contact";
    static constexpr const wchar_t* kVersion = L"2.4.2";

    SPartBottom(SHostWnd* host, SCtrlPart* part);
    ~SPartBottom() override;

    void OnInit() override;
    void OnCommand(UINT, int, HWND) override {}
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
    LRESULT OnCopyData(WPARAM wParam, LPARAM lParam) override;
    virtual bool OnBtnCustomer(EventArgs* e);
    virtual bool OnBtnUpdate(EventArgs* e);
    virtual void SetBtnSkins(const std::wstring& web, const std::wstring& customer,
                             const std::wstring& update);
    void SetBtnUpdateAllowed(bool allowed) { m_updateAllowed = allowed; }
    void LoadAdPage();

    void SyncUserInfo(CBLLAdvertiseUI* panel) override;

    // Runs a script in the advertisement page; set by the web view once there is one.
    void SetAdScriptRunner(std::function<void(const std::wstring&)> run) { m_runAdScript = std::move(run); }
    CBLLAdvertiseUI& AdLink() { return *m_adLink; }

protected:
    bool OnBtnWeb(EventArgs* e);

    SWindow* m_btnWeb = nullptr;
    SWindow* m_btnCustomer = nullptr;
    SWindow* m_btnUpdate = nullptr;
    SWindow* m_version = nullptr;
    std::wstring m_skinWeb, m_skinCustomer, m_skinUpdate;
    bool m_initialised = false;
    bool m_adPage = true;
    SWindow* m_adView = nullptr;
    std::unique_ptr<CBLLAdvertiseUI> m_adLink;
    bool m_updateAllowed = true;
    std::function<void(const std::wstring&)> m_runAdScript;
};

// The variant the main window uses: theme skins, no advertisement page, and the customer button
// opens the contact page.
class SPartBottomOvs : public SPartBottom
{
public:
    SPartBottomOvs(SHostWnd* host, SCtrlPart* part);
    bool OnBtnCustomer(EventArgs* e) override;
};
} // namespace SOUI
