/*
 * Runs a web page in a modal dialog that moves between three looks: a loading box, a window fitted
 * to the page, and an error box. OnInitDialog finds the controls, shows the loading box and calls
 * LoadPage, which binds the script functions and hands the address to the web view. The outcome
 * arrives as UM_WKE_LOAD_STATE and OnLoadState picks the look; m_loadState keeps it so that a DPI
 * change can replay it. Script functions that end the dialog post a message, so the script call
 * returns before the window goes.
 */
#include "services/SDlgWke.h"

#include "platform/soui/base/SUnits.h"
#include "platform/soui/core/SLayout.h"
#include "platform/soui/sdl/SClipboard.h"
#include "platform/win/ShellExecute.h"
#include "services/BLLUsageStats.h"
#include "ui/UiMessageIds.h"
#include "ui/wke/CWkeEngine.h"
#include "ui/wke/SWkeWebkit.h"
#include "ui/wke/WkeViewRegistry.h"
#include "utility/ProductService.h"
#include "utility/TextConv.h"
#include "utility/WindowHelpers.h"

#include <cwctype>
#include <map>

using namespace SOUI;

namespace
{
constexpr int kLoaded = 0;
constexpr int kFailed = -9999;
constexpr int kTimedOut = -9998;
constexpr int kLoadingBoxSide = 140;
constexpr int kErrorBoxSide = 160;
constexpr int kRoundRadius = 4;
constexpr UINT kFadeMs = 80;

const std::map<int, SIZE>& PageSizes()
{
    static const std::map<int, SIZE> sizes{{WKE_PAGE_ABOUT, {750, 470}}, {WKE_PAGE_FEEDBACK, {568, 622}}};
    return sizes;
}

// The argument as text; empty when the page passed fewer.
std::wstring ArgText(const WkeApi* api, jsExecState es, int index)
{
    if (index >= api->jsArgCount(es))
        return {};
    const wchar_t* text = api->jsToStringW(es, api->jsArg(es, index));
    return text ? text : L"";
}

// A missing argument reads as 0, which JsAboutDlgNotify ignores because it acts only on -1 and 2.
int ArgInt(const WkeApi* api, jsExecState es, int index)
{
    return index < api->jsArgCount(es) ? api->jsToInt(es, api->jsArg(es, index)) : 0;
}

// The control whose page made the call, or null.
SWkeWebkit* CallingControl(const WkeApi* api, jsExecState es)
{
    return api ? FindWkeWebkit(api->jsGetWebView(es)) : nullptr;
}

// Null also when the control sits in some other kind of host window, so callers need just the one
// test.
SDlgWke* DialogOf(SWkeWebkit* web)
{
    return web ? dynamic_cast<SDlgWke*>(SHostWnd::FromWindow(web)) : nullptr;
}

jsValue Undefined(const WkeApi* api)
{
    // Without the engine's table there is no way to make an undefined value, so a plain 0 goes
    // back.
    return api ? api->jsUndefined() : 0;
}

jsValue JsCopyTextData(jsExecState es, void*)
{
    const WkeApi* api = CWkeEngine::Api();
    if (CallingControl(api, es))
        SClipboard::SetText(ArgText(api, es, 0));
    return Undefined(api);
}

// WM_CLOSE leads to OnCloseRequest, so this close is refused while m_closeAllowed is false; when
// allowed, the dialog's result is 2.
jsValue JsCommonTipDlg(jsExecState es, void*)
{
    const WkeApi* api = CWkeEngine::Api();
    if (SDlgWke* dlg = DialogOf(CallingControl(api, es)))
        PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
    return Undefined(api);
}

jsValue JsGetSystemInfo(jsExecState es, void*)
{
    const WkeApi* api = CWkeEngine::Api();
    if (!api || !CallingControl(api, es))
        return Undefined(api);
    return api->jsString(es, WideToUtf8(GetProductService().GetSystemInfoText()).c_str());
}

// Code -1 travels through OnJsNotify and ends the dialog with result 8. Code 2 opens the address
// in the second argument, subject to OpenWebAddress's check.
jsValue JsAboutDlgNotify(jsExecState es, void*)
{
    const WkeApi* api = CWkeEngine::Api();
    SWkeWebkit* web = CallingControl(api, es);
    if (!web)
        return Undefined(api);
    const int code = ArgInt(api, es, 0);
    if (code == -1)
        PostMessageW(web->GetHostHwnd(), UM_WKE_JS_NOTIFY, static_cast<WPARAM>(-1), 0);
    else if (code == 2)
        SDlgWke::OpenWebAddress(web->GetHostHwnd(), ArgText(api, es, 1));
    return Undefined(api);
}

jsValue JsFbClose(jsExecState es, void*)
{
    const WkeApi* api = CWkeEngine::Api();
    if (SDlgWke* dlg = DialogOf(CallingControl(api, es)))
    {
        // Lifts a ban on WM_CLOSE and the close button as well; the message posted next ends the
        // dialog without looking at this flag.
        dlg->SetCloseAllowed(true);
        PostMessageW(dlg->m_hWnd, UM_WKE_JS_NOTIFY, static_cast<WPARAM>(-1), 0);
    }
    return Undefined(api);
}

jsValue JsFbOpenUrl(jsExecState es, void*)
{
    const WkeApi* api = CWkeEngine::Api();
    if (CallingControl(api, es))
        SDlgWke::OpenWebAddress(GetDesktopWindow(), ArgText(api, es, 0));
    return Undefined(api);
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= text.size() || std::towlower(text[i]) != prefix[i])
            return false;
    return true;
}
} // namespace

SDlgWke::SDlgWke() : SDlgBase(L"LAYOUTGLOBAL:XML_WKEDLG") {}

SDlgWke::~SDlgWke() = default;

BOOL SDlgWke::InitFromXml(SXmlNode node)
{
    m_rootPadding = node.Child(L"root").Attribute(L"padding");
    return SDlgBase::InitFromXml(node);
}

wkeWebView SDlgWke::GetWebView() const
{
    return m_web ? m_web->GetWebView() : nullptr;
}

void SDlgWke::SetProductInfo(const std::wstring& productName, const std::wstring& siteUrl)
{
    m_productName = productName;
    m_siteUrl = siteUrl;
}

SIZE SDlgWke::PageSize(int kind)
{
    const auto it = PageSizes().find(kind);
    return it == PageSizes().end() ? SIZE{400, 400} : it->second;
}

bool SDlgWke::OpenWebAddress(HWND owner, const std::wstring& url)
{
    // A page may ask to open anything; only web addresses reach the desktop's opener.
    if (!StartsWithNoCase(url, L"http://") && !StartsWithNoCase(url, L"https://"))
        return false;
    const HINSTANCE r = ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a value above 32 for success and an error code up to 32 otherwise; it
    // is not a real instance handle.
    return reinterpret_cast<INT_PTR>(r) > 32;
}

int SDlgWke::Scaled(int value) const
{
    // The scale is a percentage: 140 at 150 gives 210.
    return SOUI::ScaleByPercent(value, const_cast<SDlgWke*>(this)->GetRoot()->GetScale());
}

SIZE SDlgWke::RootPadding() const
{
    // From the layout's text, so it holds before the first layout too.
    const CRect pad = SLayout::ParseEdges(m_rootPadding, const_cast<SDlgWke*>(this)->GetRoot()->GetScale());
    return {pad.left + pad.right, pad.top + pad.bottom};
}

// Width and height are those of the outer window. The top-left corner stays, so callers that want
// the dialog centred call CentreOnParent afterwards.
void SDlgWke::ResizeKeepingCorner(int width, int height)
{
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SDlgWke::CentreOnParent()
{
    HWND parent = GetWindow(m_hWnd, GW_OWNER);
    CenterWindowOnWindow(m_hWnd, parent ? parent : GetDesktopWindow(), false, true);
}

// Turning the error off also makes the web view visible again, but leaves size and look to the
// caller. Turning it on sets a square of 160 at 100 %, with no root padding added, unlike the
// loading box.
void SDlgWke::ShowError(bool on)
{
    if (m_error)
        m_error->SetVisible(on ? TRUE : FALSE, TRUE);
    // The error box has no background of its own: nothing else shows through it.
    if (on && m_loadingBox)
        m_loadingBox->SetVisible(FALSE, TRUE);
    if (on)
    {
        ResizeKeepingCorner(Scaled(kErrorBoxSide), Scaled(kErrorBoxSide));
        CentreOnParent();
        SetLook(kRoundRadius);
    }
    if (m_web)
        m_web->SetVisible(on ? FALSE : TRUE, TRUE);
    GetRoot()->UpdateLayout();
}

void SDlgWke::ShowCaption(bool on)
{
    if (!m_caption)
        return;
    // Hiding alone is not relied on: the strip is also collapsed to zero height, against 41 when
    // shown.
    m_caption->SetAttribute(L"pos", on ? L"0,0,-0,41" : L"0,0,0,0", FALSE);
    m_caption->SetVisible(on ? TRUE : FALSE, TRUE);
    GetRoot()->UpdateLayout();
}

// While the box shows, the web view is shrunk to nothing instead of hidden. With 10 pixels of
// padding on each side at 100 %, the window becomes 160 x 160. OnLoadState and OnDpiChanged read
// m_loadingShown to learn whether the box is up.
void SDlgWke::ShowLoading(bool on)
{
    if (m_loadingBox)
        m_loadingBox->SetVisible(on ? TRUE : FALSE, TRUE);
    if (on)
    {
        const SIZE pad = RootPadding();
        ResizeKeepingCorner(Scaled(kLoadingBoxSide) + pad.cx, Scaled(kLoadingBoxSide) + pad.cy);
        if (m_web)
            m_web->SetAttribute(L"size", L"0,0", FALSE);
    }
    else if (m_web)
        m_web->SetAttribute(L"size", L"-2,-2", FALSE);
    m_loadingShown = on;
    // The kit lays out again on a move or when asked, not on an attribute alone.
    GetRoot()->UpdateLayout();
}

// Radius 0 gives the square, bordered look of a loaded page; any other value gives the rounded one
// used for the loading and error boxes.
void SDlgWke::SetLook(int radius)
{
    if (m_web)
    {
        m_web->SetAttribute(L"corner", std::to_wstring(radius), FALSE);
        m_web->SetAttribute(L"class", L"gts_wke_bkgnd_page", FALSE);
    }
    if (m_root)
        m_root->SetAttribute(L"class", radius != 0 ? L"gts_wke_bkgnd_round" : L"gts_wke_bkgnd_normal", FALSE);
    GetRoot()->SetAttribute(L"skin", radius != 0 ? L"gs_bg_round_shadow" : L"gs_bg_border_shadow", FALSE);
}

void SDlgWke::LoadPage(int kind)
{
    if (!m_web)
        return;
    m_web->BindFunction("jsCopyTextData", &JsCopyTextData, this, 1);
    m_web->BindFunction("jsCommonTipDlg", &JsCommonTipDlg, this, 1);
    m_web->BindFunction("jsGetSystemInfo", &JsGetSystemInfo, this, 0);
    // The state is reset before the address goes to the view, so a result that comes in from then
    // on is not overwritten. A kind other than the two below keeps the address that SetUrl left.
    m_kind = kind;
    m_closeAllowed = true;
    m_loadState = kFailed;
    m_loading = true;
    if (kind == WKE_PAGE_ABOUT)
    {
        m_url = GetProductService().GetAboutUrl();
        m_web->BindFunction("jsAboutDlgNotify", &JsAboutDlgNotify, this, 1);
    }
    else if (kind == WKE_PAGE_FEEDBACK)
    {
        m_url = GetProductService().GetFeedbackUrl();
        m_web->BindFunction("fb_close", &JsFbClose, this, 1);
        m_web->BindFunction("fb_OpenUrl", &JsFbOpenUrl, this, 1);
        m_web->SetHostHandle();
        m_web->ClearHostHandle();
    }
    m_web->SetAttribute(L"url", m_url, FALSE);
    // With no address there is no page to wait for, so the error box comes up at once and
    // m_loading is cleared.
    if (m_url.empty())
    {
        m_loading = false;
        ShowLoading(false);
        ShowCaption(false);
        ShowError(true);
    }
}

void SDlgWke::OnInitDialog(HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    m_root = FindChildByName(L"wnd_root");
    m_error = FindChildByName(L"wnd_error");
    m_caption = FindChildByName(L"caption_wke");
    m_loadingBox = FindChildByName(L"wnd_loading");
    m_web = FindChildByName<SWkeWebkit>(L"wke_test");
    m_title = FindChildByName(L"title_name");
    LRESULT ignored = 0;
    SDlgBase::ProcessWindowMessage(hWnd, WM_INITDIALOG, wParam, lParam, ignored);
    ShowError(false);
    ShowCaption(false);
    SetLook(kRoundRadius);
    ShowLoading(true);
    LoadPage(m_kind);
    // Set last: a DPI change during the steps above only rescales the window and replays no load
    // state.
    m_initialised = true;
}

// States other than these three values are ignored, and m_loading stays as it was.
void SDlgWke::OnLoadState(int state)
{
    if (state == kLoaded)
    {
        m_loading = false;
        m_loadState = kLoaded;
        ShowError(false);
        const CSize content = m_web ? m_web->GetContentSize() : CSize();
        const SIZE pad = RootPadding();
        const int captionHeight =
            m_caption && m_caption->IsVisible(FALSE) ? m_caption->GetWindowRect().Height() : 0;
        // The content size is used as the view reports it, without scaling: 750 x 470 with 20
        // pixels of padding in each direction makes 770 x 490.
        const int width = content.cx + pad.cx;
        const int height = content.cy + pad.cy + captionHeight;
        SetLook(0);
        ShowCaption(false);
        ResizeKeepingCorner(width, height);
        CentreOnParent();
        // Read before ShowLoading clears the flag. The fade thus plays when the loading box gives
        // way to the page, not when a DPI change replays a loaded state.
        const bool wasLoading = m_loadingShown;
        ShowLoading(false);
        if (wasLoading)
            FadeIn(kFadeMs);
        CentreOnParent();
        if (m_web)
            m_web->SetFocus();
    }
    else if (state == kFailed || state == kTimedOut)
    {
        m_loading = false;
        // A time-out is stored as a plain failure, so both replay alike.
        m_loadState = kFailed;
        ShowCaption(false);
        ShowError(true);
        FadeIn(kFadeMs);
        CBLLUsageStats::GetInstance().ReportLoadWebPageFail(m_url);
    }
}

// Turns a page's code into the dialog's result: -1 becomes 8, -3 becomes 1, and 0, 1, -2, -4 and
// -5 pass unchanged. Other codes leave the dialog open. The window is tested first because
// EndDialog needs a live one.
void SDlgWke::OnJsNotify(int code)
{
    if (!m_hWnd || !IsWindow(m_hWnd))
        return;
    switch (code)
    {
    case -1:
        EndDialog(8);
        break;
    case 0:
    case 1:
    case -2:
    case -4:
    case -5:
        EndDialog(code);
        break;
    case -3:
        EndDialog(1);
        break;
    default:
        break;
    }
}

void SDlgWke::OnDpiChanged(HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    // The high word holds the vertical DPI, and 96 counts as 100 %: 144 gives 150, 120 gives 125.
    // The rectangle in lParam is the one Windows suggests; without it the current one is kept.
    const int dpi = static_cast<int>((wParam >> 16) & 0xFFFF);
    RECT target{};
    if (lParam)
        target = *reinterpret_cast<const RECT*>(lParam);
    else
        GetWindowRect(hWnd, &target);
    ApplyScale(NormalizeScale(dpi * 100 / 96), target);
    if (!m_initialised)
        return;
    // A load still running has not failed: keep its loading box, at the new scale.
    if (m_loading)
    {
        if (m_loadingShown)
            ShowLoading(true);
        return;
    }
    // Runs OnLoadState again with the stored outcome, so the page or the error box is sized anew
    // at the new scale.
    SendMessageW(hWnd, UM_WKE_LOAD_STATE, static_cast<WPARAM>(m_loadState), 0);
}

void SDlgWke::OnCloseRequest()
{
    if (m_closeAllowed)
        EndDialog(2);
}

// Retries at the page's full size instead of the loading box: the About page at 200 % takes 1500 x
// 940 plus padding. The error box must go before LoadPage, which brings it back if the address is
// empty.
void SDlgWke::Refresh()
{
    const SIZE page = PageSize(m_kind);
    const SIZE pad = RootPadding();
    ResizeKeepingCorner(Scaled(page.cx) + pad.cx, Scaled(page.cy) + pad.cy);
    if (m_web)
        m_web->SetLoadTimeoutEnabled(false);
    ShowError(false);
    ShowCaption(false);
    ShowLoading(false);
    CentreOnParent();
    LoadPage(m_kind);
}

void SDlgWke::Contact()
{
    GetProductService().ReportClick(m_productName, L"pc_button", L"", m_siteUrl);
}

BOOL SDlgWke::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                   DWORD dwMsgMapID)
{
    switch (uMsg)
    {
    case WM_INITDIALOG:
        OnInitDialog(hWnd, wParam, lParam);
        lResult = 1;
        return TRUE;
    case UM_WKE_JS_NOTIFY:
        // The cast through INT_PTR keeps the sign, so a posted -1 comes back as -1.
        OnJsNotify(static_cast<int>(static_cast<INT_PTR>(wParam)));
        lResult = 0;
        return TRUE;
    case UM_WKE_LOAD_STATE:
        OnLoadState(static_cast<int>(static_cast<INT_PTR>(wParam)));
        lResult = 0;
        return TRUE;
    case WM_CLOSE:
        // The message stops here, so a refused close leaves the dialog open and the base never
        // sees it.
        OnCloseRequest();
        lResult = 0;
        return TRUE;
    case WM_DPICHANGED:
        OnDpiChanged(hWnd, wParam, lParam);
        lResult = 0;
        return TRUE;
    default:
        return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
}

bool SDlgWke::HandleEvent(EventArgs* e)
{
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    if (e->id == EVT_CMD && sender)
    {
        const SStringW name = sender->GetName();
        bool handled = true;
        if (name == L"btn_close")
            OnCloseRequest();
        else if (name == L"btn_flush")
            Refresh();
        else if (name == L"btn_fail_cutomer")
            Contact();
        else
            handled = false;
        if (handled)
        {
            // Stops the command from climbing further; names not listed above go on to the base.
            e->bubbleUp = false;
            return true;
        }
    }
    return SDlgBase::HandleEvent(e);
}
