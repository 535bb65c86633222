/*
 * Keeps at most one popup per process and pins it to the bottom-right corner of another window.
 * The object is made on the heap by GetInstance and deletes itself in OnFinalMessage, so a caller
 * should ask for it again rather than keep the pointer. SetTexts has to come before WM_INITDIALOG,
 * because the title, the label and the extra width are taken from the stored name there.
 * g_dismissed only goes from false to true, and from then on GetInstance returns null.
 */
#include "services/SDlgQvPmInviteComment.h"

#include "platform/soui/core/SDpi.h"
#include "platform/soui/core/SEvents.h"
#include "ui/KitTextHelpers.h"
#include "ui/controls/SStarsRating.h"
#include "utility/WindowHelpers.h"

namespace
{
constexpr int kIdOk = 1;
constexpr int kIdClose = 8;

SDlgQvPmInviteComment* g_instance = nullptr;
bool g_dismissed = false;
} // namespace

SDlgQvPmInviteComment* SDlgQvPmInviteComment::GetInstance()
{
    // Tested before the pointer: between the close click and the posted WM_CLOSE the object still
    // exists, yet must not be handed out.
    if (g_dismissed)
        return nullptr;
    if (!g_instance)
        g_instance = new SDlgQvPmInviteComment();
    return g_instance;
}

SDlgQvPmInviteComment::SDlgQvPmInviteComment() : SHostWnd(L"LAYOUTGLOBAL:XML_DLG_QVPM_INVITE_COMMENT")
{
    SOUI::SStarsRating::EnsureRegistered();
    GetRoot()->subscribeEvent(SOUI::EVT_CMD, SOUI::Subscriber(&SDlgQvPmInviteComment::OnCommand, this));
}

SDlgQvPmInviteComment::~SDlgQvPmInviteComment()
{
    m_follow.Detach();
    if (g_instance == this)
        g_instance = nullptr;
}

HWND SDlgQvPmInviteComment::Create(HWND owner)
{
    return CreateEx(owner, WS_POPUP, 0, 0, 0, 0, 0);
}

void SDlgQvPmInviteComment::SetTexts(const std::wstring& text, const std::wstring& productName)
{
    m_text = text;
    m_productName = productName;
}

void SDlgQvPmInviteComment::FollowWindow(HWND owner)
{
    m_follow.Detach();
    if (!owner)
        return;
    // The callback holds this, so the hook must be gone before the object is; the close button,
    // WM_DESTROY and the destructor each detach it.
    m_follow.Attach(owner, nullptr,
                    [this](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::int32_t
                    {
                        if (msg == WM_WINDOWPOSCHANGED)
                            PlaceAtCorner(hwnd);
                        return 1;
                    });
}

void SDlgQvPmInviteComment::PlaceAtCorner(HWND owner)
{
    if (!m_hWnd || !IsWindow(m_hWnd) || !owner || !IsWindow(owner))
        return;
    RECT self{}, rc{};
    GetWindowRect(m_hWnd, &self);
    GetWindowRect(owner, &rc);
    const int width = self.right - self.left, height = self.bottom - self.top;
    // The gaps of 22 and 50 pixels are not scaled: a 300 x 200 popup on an owner ending at (1000,
    // 800) goes to (678, 550).
    SetWindowPos(m_hWnd, nullptr, rc.right - width - 22, rc.bottom - height - 50, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SDlgQvPmInviteComment::OnInitDialog()
{
    SetWindowTextW(m_hWnd, m_productName.c_str());
    m_tip = FindChildByName(L"txt_tip1");
    // A name 250 pixels wide widens the window by 55, one of up to 195 by nothing. The left edge
    // stays, so a placement made earlier no longer fits the corner.
    const int grow = GrowthForNameWidth(CalcTextSize(m_tip, m_productName).cx);
    if (grow > 0)
    {
        RECT rc{};
        GetWindowRect(m_hWnd, &rc);
        SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left + grow, rc.bottom - rc.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_tip)
        m_tip->SetWindowText(m_productName);
    ForceForegroundWindow(m_hWnd);
    SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL SDlgQvPmInviteComment::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                 LRESULT& lResult, DWORD dwMsgMapID)
{
    if (uMsg == WM_INITDIALOG)
    {
        OnInitDialog();
        LRESULT ignored = 0;
        ProcessDpiMessage(hWnd, uMsg, wParam, lParam, ignored);
        // Set after the DPI step, whose own result is dropped, so the sender gets 1 either way.
        lResult = 1;
        return TRUE;
    }
    if (uMsg == WM_CLOSE)
    {
        DestroyWindow();
        return TRUE;
    }
    if (uMsg == WM_DESTROY)
        m_follow.Detach();
    if (SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    if (uMsg == WM_DPICHANGED && SOUI::GetDpiAwareness() == 1)
        ProcessDpiMessage(hWnd, uMsg, wParam, lParam, lResult);
    return FALSE;
}

bool SDlgQvPmInviteComment::OnCommand(SOUI::EventArgs* e)
{
    auto* sender = dynamic_cast<SOUI::SWindow*>(e->sender);
    if (!sender)
        return false;
    if (sender->GetID() == kIdOk)
        return true; // the stars only invite; nothing is sent
    if (sender->GetID() == kIdClose)
    {
        g_dismissed = true;
        m_follow.Detach();
        // Destroyed from the loop, not under the click that the button is still handling.
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return true;
    }
    return false;
}

void SDlgQvPmInviteComment::OnFinalMessage(HWND)
{
    // Destroyed by any road (close button, its owner, shutdown): the object goes, and so does
    // the invitation for the rest of the process.
    g_dismissed = true;
    if (g_instance == this)
        g_instance = nullptr;
    // Must stay the last statement: no member may be touched after it.
    delete this;
}
