/*
 * Runs the bottom bar: its buttons, the version text and the advertisement page. OnInit finds the
 * children, applies the skins and subscribes the handlers; skins set earlier wait in members. The
 * advertisement panel's status scripts come back through the host window to OnCopyData, which
 * hands them to m_runAdScript. SPartBottomOvs is a variant that picks its skins by theme, does
 * without the page and has its own customer handler.
 */
#include "ui/parts/SPartBottom.h"

#include "platform/soui/res/SUiContext.h"
#include "platform/win/ShellExecute.h"
#include "ui/startup/UiTheme.h"
#include "utility/CopyDataPacket.h"
#include "utility/ProductService.h"
#include "utility/VersionCompare.h"

namespace SOUI
{
bool OpenUrlOrDefault(HWND parent, const std::wstring& address, const std::wstring& defaultAddress)
{
    const std::wstring& url = address.empty() ? defaultAddress : address;
    // ShellExecuteW reports success by a value above 32; lower ones are error codes.
    return reinterpret_cast<INT_PTR>(
               ShellExecuteW(parent, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

bool OpenProductPage(HWND parent)
{
    return OpenUrlOrDefault(parent, GetProductService().GetProductPageUrl(), SPartBottom::kProductPage);
}

bool UpdateButtonVisible(bool allowed, const std::wstring& remoteVersion)
{
    // Numbers part by part: a text comparison with "242" would hide 2.4.10.
    return allowed && IsNewerVersion(remoteVersion, SPartBottom::kVersion);
}

// Building m_adLink loads the advertisement library at once, even for a bar that later shows no
// page.
SPartBottom::SPartBottom(SHostWnd* host, SCtrlPart* part)
    : ISCtrlPartHandler(host, part), m_adLink(std::make_unique<CBLLAdvertiseUI>())
{
}

SPartBottom::~SPartBottom() = default;

void SPartBottom::OnInit()
{
    // Tested here and not in the constructor, so a derived constructor can still turn the page
    // off.
    if (m_adPage)
        LoadAdPage();
    // Each child may be absent from the layout, so every use below tests the pointer.
    m_btnWeb = FindPartChild(L"btn_web");
    m_btnCustomer = FindPartChild(L"btn_customer");
    m_btnUpdate = FindPartChild(L"btn_update");
    m_version = FindPartChild(L"version");
    const std::pair<SWindow*, const std::wstring*> skins[] = {
        {m_btnWeb, &m_skinWeb}, {m_btnCustomer, &m_skinCustomer}, {m_btnUpdate, &m_skinUpdate}};
    // An empty skin name leaves the button with the skin from its layout.
    for (const auto& [button, skin] : skins)
        if (button && !skin->empty())
            button->SetAttribute(L"skin", skin->c_str());
    if (m_btnWeb)
        m_btnWeb->subscribeEvent(EVT_CMD, Subscriber(&SPartBottom::OnBtnWeb, this));
    if (m_btnCustomer)
        m_btnCustomer->subscribeEvent(EVT_CMD, Subscriber(&SPartBottom::OnBtnCustomer, this));
    if (m_btnUpdate)
        m_btnUpdate->subscribeEvent(EVT_CMD, Subscriber(&SPartBottom::OnBtnUpdate, this));
    if (m_version)
        m_version->SetWindowText(SUiContext::Get().Tr(L"版本号：v") + kVersion);
    // Decided from the remote version known at this moment.
    if (m_btnUpdate)
        m_btnUpdate->SetVisible(UpdateButtonVisible(m_updateAllowed, GetProductService().GetRemoteVersion()),
                                TRUE);
    m_initialised = true;
}

bool SPartBottom::OnBtnWeb(EventArgs*)
{
    OpenProductPage(GetHost()->m_hWnd);
    return true;
}

bool SPartBottom::OnBtnUpdate(EventArgs*)
{
    // The caption bar turns it into a manual update check.
    PostMessageW(GetHost()->m_hWnd, WM_COMMAND, 4, 0);
    return true;
}

bool SPartBottom::OnBtnCustomer(EventArgs*)
{
    IProductService& service = GetProductService();
    service.ReportClick(L"Selvarinth Screen Mirroring", L"pc_button", L"", service.GetAppServerBase());
    return true;
}

void SPartBottom::SetBtnSkins(const std::wstring& web, const std::wstring& customer,
                              const std::wstring& update)
{
    // An empty name keeps the earlier skin: with only customer given, the other two stay as they
    // were.
    if (!web.empty())
        m_skinWeb = web;
    if (!customer.empty())
        m_skinCustomer = customer;
    if (!update.empty())
        m_skinUpdate = update;
    // Before OnInit the button pointers aren't looked up yet; the names just stored are applied
    // there.
    if (!m_initialised)
        return;
    const std::pair<SWindow*, const std::wstring*> skins[] = {
        {m_btnWeb, &m_skinWeb}, {m_btnCustomer, &m_skinCustomer}, {m_btnUpdate, &m_skinUpdate}};
    for (const auto& [button, skin] : skins)
        if (button && !skin->empty())
            button->SetAttribute(L"skin", skin->c_str());
}

void SPartBottom::LoadAdPage()
{
    m_adView = FindPartChild(L"ui_ad");
    // The panel then stays unlinked, and OnCopyData runs no script because m_adView is null.
    if (!m_adView)
        return;
    IProductService& service = GetProductService();
    const std::wstring adBase = service.GetAdServerBase();
    // Needs both the switch and a server address. Otherwise the view is hidden, but the panel is
    // still linked below.
    if (service.GetAdSwitch() && !adBase.empty())
    {
        // For the theme "dark" this gives {"theme":"dark","dev":"soui"}.
        const std::wstring query = L"{\"theme\":\"" + GetUiThemeName() + L"\",\"dev\":\"soui\"}";
        m_adView->SetAttribute(L"url", service.BuildPageUrl(query, L"Index/Ad/newClientAd?", adBase).c_str());
    }
    else
        m_adView->SetVisible(FALSE, TRUE);
    // The cast gives null when the view's class doesn't implement IAdWebView, and Init then binds
    // nothing. Init comes last because it uses the view set here.
    m_adLink->SetWebView(dynamic_cast<IAdWebView*>(m_adView));
    m_adLink->SetHostWnd(GetHost()->m_hWnd);
    m_adLink->SetAdvertiseUI(this);
    m_adLink->Init();
}

LRESULT SPartBottom::OnCopyData(WPARAM, LPARAM lParam)
{
    const CopyDataPacket* packet = CopyDataPacketFrom(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    // Other packets return before SetMsgHandled, so they aren't claimed by this part.
    if (!packet || packet->command != CD_AD_STATUS)
        return 0;
    // Our own packet counts as handled even when there is no view or script runner to use it.
    GetPart()->SetMsgHandled(TRUE);
    if (m_adView && m_runAdScript && packet->text)
        m_runAdScript(packet->text);
    return 0;
}

void SPartBottom::SyncUserInfo(CBLLAdvertiseUI* panel)
{
    // OnAdClick calls this just before it passes a click on, so the manager has the current user
    // id by then.
    if (panel && panel->GetManager())
        panel->GetManager()->SetUserInfo(GetProductService().GetUserId().c_str());
}

SPartBottomOvs::SPartBottomOvs(SHostWnd* host, SCtrlPart* part) : SPartBottom(host, part)
{
    // The theme is read once, at construction. OnInit hasn't run yet, so SetBtnSkins only stores
    // the names.
    const std::wstring theme = GetUiThemeName();
    if (theme == L"dark" || theme == L"panda")
        SetBtnSkins(L"gs_os_btn_web_black", L"gs_os_btn_customer_black", L"gs_os_btn_update_black");
    else
        SetBtnSkins(L"gs_os_btn_web", L"gs_os_btn_customer", L"gs_os_btn_update");
    // Has to be set before OnInit, which then skips LoadAdPage.
    m_adPage = false;
}

bool SPartBottomOvs::OnBtnCustomer(EventArgs*)
{
    // The configured address wins and kContactPage serves when it is empty. Unlike the base
    // handler, this one returns false when the page can't be opened.
    return OpenUrlOrDefault(GetHost()->m_hWnd, GetProductService().GetConfigValue(L"kfurl"), kContactPage);
}
} // namespace SOUI
