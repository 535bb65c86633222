#pragma once
// The web dialog: one of the maker's pages (About, feedback) in a web view, with a small loading
// box until the page has loaded, then the page's own size, and a small error box with "refresh"
// and "contact" when the load fails or times out. Pages talk to it through script functions.
#include "platform/wke/wke.h"
#include "ui/dialogs/SDlgBase.h"

#include <string>

namespace SOUI
{
class SWkeWebkit;
}

constexpr int WKE_PAGE_ABOUT = 5;
constexpr int WKE_PAGE_FEEDBACK = 10;

class SDlgWke : public SOUI::SDlgBase
{
public:
    SDlgWke();
    ~SDlgWke() override;

    void SetPageKind(int kind) { m_kind = kind; }
    int GetPageKind() const { return m_kind; }
    // The web view's engine view, null without one.
    wkeWebView GetWebView() const;
    SOUI::SWkeWebkit* GetWebControl() const { return m_web; }
    std::wstring GetUrl() const { return m_url; }
    void SetUrl(const std::wstring& url) { m_url = url; }
    void SetProductInfo(const std::wstring& productName, const std::wstring& siteUrl);
    bool IsPageLoaded() const { return m_loadState == 0; }
    bool IsLoading() const { return m_loading; }
    void SetCloseAllowed(bool allowed) { m_closeAllowed = allowed; }

    // The page size of a kind at 100 %, used by the refresh link (400 × 400 for a kind without one).
    static SIZE PageSize(int kind);
    // Opens a page's address in the browser; only http and https addresses go (false otherwise).
    static bool OpenWebAddress(HWND owner, const std::wstring& url);

    BOOL InitFromXml(SOUI::SXmlNode node) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    bool HandleEvent(SOUI::EventArgs* e) override;

private:
    void OnInitDialog(HWND hWnd, WPARAM wParam, LPARAM lParam);
    void OnLoadState(int state);
    void OnJsNotify(int code);
    void OnDpiChanged(HWND hWnd, WPARAM wParam, LPARAM lParam);
    void OnCloseRequest();
    void Refresh();
    void Contact();
    void LoadPage(int kind);

    void ShowError(bool on);
    void ShowCaption(bool on);
    void ShowLoading(bool on);
    void SetLook(int radius);

    int Scaled(int value) const;
    SIZE RootPadding() const; // left + right, top + bottom at the current scale
    void ResizeKeepingCorner(int width, int height);
    void CentreOnParent();

    int m_kind = WKE_PAGE_ABOUT;
    int m_loadState = -9999;
    // A load runs and has not reported yet: its -9999 means "not loaded yet", not a failure.
    bool m_loading = false;
    bool m_closeAllowed = true;
    bool m_loadingShown = false;
    bool m_initialised = false;
    std::wstring m_url;
    std::wstring m_rootPadding;
    std::wstring m_productName = L"Selvarinth Screen Mirroring";
    std::wstring m_siteUrl = L"https://www.selvarinth.invalid/";

    SOUI::SWindow* m_root = nullptr;
    SOUI::SWindow* m_error = nullptr;
    SOUI::SWindow* m_caption = nullptr;
    SOUI::SWindow* m_loadingBox = nullptr;
    SOUI::SWkeWebkit* m_web = nullptr;
    SOUI::SWindow* m_title = nullptr;
};
