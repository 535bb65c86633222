#pragma once
// Joins the advertisement page, the bottom bar and the advertisement library: the page's
// "adClick" goes to the library's manager, and the manager's status comes back to the page as
// the script adStatus("...") through the host window (CD_AD_STATUS).
#include "platform/promo/PromoExport.h"
#include "platform/win/WinUser.h"
#include "ui/online/BLLAdvertiseMgrLoader.h"

#include <functional>
#include <string>
#include <vector>

class CBLLAdvertiseUI;

// The bottom bar's side: it hands the current user value to the manager.
class IBLLAdvertiseUI
{
public:
    virtual void SyncUserInfo(CBLLAdvertiseUI* panel) = 0;

protected:
    ~IBLLAdvertiseUI() = default;
};

// What the panel needs of the web view: a named script function bound to a callback that gets
// the script's arguments as texts.
class IAdWebView
{
public:
    using Function = std::function<void(const std::vector<std::wstring>& args)>;
    virtual void BindFunction(const std::wstring& name, int argCount, Function fn) = 0;

protected:
    ~IAdWebView() = default;
};

class CBLLAdvertiseUI : public IBLLAdvertiseMgrInterface
{
public:
    // folder: where the library lies; empty for the program's own folder.
    explicit CBLLAdvertiseUI(const std::wstring& folder = std::wstring());
    explicit CBLLAdvertiseUI(IAdWebView* view, const std::wstring& folder = std::wstring());
    ~CBLLAdvertiseUI() override;

    void OnAdStatus(const wchar_t* status) override;
    bool Init() override;

    void SetWebView(IAdWebView* view) { m_view = view; }
    IAdWebView* GetWebView() const { return m_view; }
    void SetHostWnd(HWND host) { m_host = host; }
    void SetAdvertiseUI(IBLLAdvertiseUI* ui) { m_ui = ui; }
    IBLLAdvertiseMgr* GetManager() const { return m_manager; }
    bool IsActive() const { return m_manager != nullptr; }

    // The page's "adClick" with its arguments; missing ones read as empty.
    void OnAdClick(const std::vector<std::wstring>& args);
    // The script that hands a status to the page: the text as one JavaScript string literal.
    static std::wstring AdStatusScript(const std::wstring& status);

private:
    void AttachManager();

    IAdWebView* m_view = nullptr;
    HWND m_host = nullptr;
    IBLLAdvertiseUI* m_ui = nullptr;
    IBLLAdvertiseMgr* m_manager = nullptr;
    CBLLAdvertiseMgrLoader m_loader;
};
