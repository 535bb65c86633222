/*
 * Loads the settings record into the dialog's controls and writes selections straight back to it,
 * with no apply step. WM_INITDIALOG runs OnInitDialog, which places and fills the controls,
 * measures the sections and subscribes to the pane's events; HandleEvent then sorts events by id,
 * sender and name to small handlers. The buttons and the scroll position meet in m_section: a
 * button only scrolls the pane, and the scroll handler decides which button is checked. The
 * wireless connect leaves the UI thread and returns as a posted message.
 */
#include "windows/settings/SDlgSetting.h"

#include "mirror/MirrorSetting.h"
#include "mirror/android/AdbClient.h"
#include "platform/soui/controls/SComboBox.h"
#include "platform/soui/controls/SScrollView.h"
#include "platform/soui/res/SUiContext.h"
#include "ui/ResIndex.h"
#include "ui/WinUtilKit.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "windows/main/MainDlg.h"
#include "windows/settings/AutoRunEntry.h"
#include "windows/settings/OutDirRule.h"
#include "windows/settings/SDlgHoverTip.h"
#include "windows/settings/SelectFolders.h"

#include <cstdlib>
#include <thread>

using namespace SOUI;

namespace
{
// The wireless connect's answer, posted by its worker: wParam 1 connected, 0 not.
constexpr UINT UM_ADB_CONNECT_RESULT = WM_USER + 410;
constexpr UINT kDevNodesChanged = 7; // DBT_DEVNODES_CHANGED

// A combo box and the setting it edits: the index, or a switch that is on for item 0.
struct ComboSetting
{
    const wchar_t* name;
    // Exactly one of the two member pointers is set in a row. A null index sends loading and
    // saving to onForFirst, where a stored false shows item 1 and choosing item 0 stores true.
    int MirrorSetting::*index;
    bool MirrorSetting::*onForFirst;
};

// OnInitDialog loads through this table and OnComboSel saves through it, so one row serves both
// directions. The names are the only link to the layout and must match it letter for letter; a
// combo that is not found is skipped on loading.
const ComboSetting kCombos[] = {
    {L"cbx_resoulution", &MirrorSetting::m_resoulution, nullptr},
    {L"cbx_maxframe", &MirrorSetting::m_framenum, nullptr},
    {L"cbx_screenfmt", &MirrorSetting::m_screenfmt, nullptr},
    {L"cbx_recordfmt", &MirrorSetting::m_recordfmt, nullptr},
    {L"cbx_recordquality", &MirrorSetting::m_recordqualit, nullptr},
    {L"cbx_audio", &MirrorSetting::m_audio, nullptr},
    {L"cbx_hardcord", nullptr, &MirrorSetting::m_hwEncoderFlag},
    {L"cbx_adbcontrol", nullptr, &MirrorSetting::m_adbcontrol},
    {L"cbx_androidovertime", &MirrorSetting::m_androidOverTime, nullptr},
    {L"cbx_keyboard", nullptr, &MirrorSetting::m_keyboard},
};

// The order is that of the section buttons: entry i belongs to the button with id kFirstSectionId
// + i.
const wchar_t* const kSectionNames[SDlgSetting::kSections] = {L"wnd_mirror", L"wnd_screen", L"wnd_record",
                                                              L"wnd_file", L"wnd_test"};
} // namespace

// Only a reference to the record is kept, so the record must outlive the dialog.
SDlgSetting::SDlgSetting(MirrorSetting& setting) : SDlgBase(UIRES.LAYOUT.XML_SETTINGWND), m_setting(setting) {}

SDlgSetting::~SDlgSetting() = default;

SStringW SDlgSetting::Tr(const wchar_t* text) const
{
    return SUiContext::Get().Tr(text);
}

int SDlgSetting::Scale() const
{
    SWindow* root = const_cast<SDlgSetting*>(this)->GetRoot();
    const int scale = root ? root->GetScale() : 100;
    // The scale is a percentage. Falling back to 100 also keeps the division in OnSettingScroll
    // from meeting a zero.
    return scale > 0 ? scale : 100;
}

BOOL SDlgSetting::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID)
{
    if (dwMsgMapID == 0)
    {
        // The flag is put back after the switch, so what a handler sets in it does not last beyond
        // the message.
        const BOOL saved = m_msgHandled;
        bool handled = false;
        switch (uMsg)
        {
        case WM_INITDIALOG:
            // The base dialog goes on with its own start after this.
            OnInitDialog();
            break;
        case WM_MOUSEWHEEL:
            // The wheel scrolls the pane wherever the pointer is.
            if (m_scroll)
            {
                // The high word is a signed distance in units of 120, and the cast to short
                // restores its sign: 0xFF88 becomes -120, one line down, while 240 gives two lines
                // up. Anything smaller than 120 rounds to no step.
                const int steps = static_cast<short>((wParam >> 16) & 0xFFFF) / 120;
                for (int i = 0; i < std::abs(steps); ++i)
                    m_scroll->OnScroll(TRUE, steps > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
            }
            lResult = 0;
            handled = true;
            break;
        case UM_ADB_CONNECT_RESULT:
            OnAdbConnectResult(wParam != 0);
            lResult = 0;
            handled = true;
            break;
        default:
            break;
        }
        m_msgHandled = saved;
        if (handled)
            return TRUE;
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL SDlgSetting::OnInitDialog()
{
    // 1. The English labels are wider than the layout leaves them.
    for (const ComboSetting& c : kCombos)
        if (SWindow* w = FindChildByName(c.name))
            w->SetAttribute(L"pos", L"173,0");
    if (SWindow* w = FindChildByName(L"edit_outdir"))
        w->SetAttribute(L"pos", L"141,0");
    // The section rectangles are read next, so the new positions have to be laid out first.
    GetRoot()->UpdateLayout();

    // 2. Where each section lies in the pane.
    m_scroll = FindChildByName<SScrollView>(L"scroll_setting");
    const CRect view = m_scroll ? m_scroll->GetWindowRect() : CRect();
    for (int i = 0; i < kSections; ++i)
        if (SWindow* w = FindChildByName(kSectionNames[i]))
        {
            // Stored relative to the pane's top left corner: a section at y 250 in a pane starting
            // at y 50 gets top 200. This is measured once, and both scrolling directions rely on
            // it.
            m_sections[i] = w->GetWindowRect();
            m_sections[i].OffsetRect(-view.left, -view.top);
        }

    // 3.
    if (SWindow* button = GetRoot()->FindChildByID(kFirstSectionId + m_section))
        button->SetCheck(TRUE);

    // 4. Every setting shown; the selection events this fires change nothing yet.
    for (const ComboSetting& c : kCombos)
        if (auto* combo = FindChildByName<SComboBox>(c.name))
            combo->SetCurSel(c.index ? m_setting.*c.index : (m_setting.*c.onForFirst ? 0 : 1));
    m_editOutDir = FindChildByName(L"edit_outdir");
    SetOutDir(m_setting.m_outdir);
    m_checkFullRender = FindChildByName(L"check_fullrender");
    m_checkAutoStart = FindChildByName(L"check_autostart");
    m_checkAutoWifiAdb = FindChildByName(L"check_autowifiadb");
    if (m_checkFullRender)
        m_checkFullRender->SetCheck(m_setting.m_fullrender ? TRUE : FALSE);
    if (m_checkAutoStart)
        m_checkAutoStart->SetCheck(m_setting.m_autostart ? TRUE : FALSE);
    if (m_checkAutoWifiAdb)
        m_checkAutoWifiAdb->SetCheck(m_setting.m_autowifiadb ? TRUE : FALSE);

    // 5.
    m_initialised = true;

    // These events are heard at the root, and OnPaneEvent hands them to HandleEvent, which tells
    // the controls apart by sender and name.
    for (int id : {EVT_SCROLL, EVT_CB_SELCHANGE, EVT_SETFOCUS, EVT_KILLFOCUS})
        GetRoot()->subscribeEvent(id, Subscriber(&SDlgSetting::OnPaneEvent, this));
    // Hover events stay at their control: the question mark's are taken there.
    if (SWindow* question = FindChildByName(L"btn_fullrenderQ"))
        for (int id : {EVT_MOUSE_HOVER, EVT_MOUSE_LEAVE})
            question->subscribeEvent(id, Subscriber(&SDlgSetting::OnFullRenderTipHover, this));

    // 6. The tip beside the question mark, hidden until the pointer rests there.
    m_hoverTip = new SDlgHoverTip;
    if (m_hoverTip->Create(m_hWnd))
        SendMessageW(m_hoverTip->m_hWnd, WM_INITDIALOG, 0, 0);
    else
    {
        // The tip's self-deletion depends on a window ending, and here none was created. The null
        // pointer makes OnFullRenderTipHover do nothing.
        delete m_hoverTip;
        m_hoverTip = nullptr;
    }
    m_msgHandled = FALSE;
    return FALSE;
}

bool SDlgSetting::HandleEvent(EventArgs* e)
{
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    if (!sender)
        return SDlgBase::HandleEvent(e);
    const SStringW name = sender->GetName();
    bool handled = true;
    if (e->id == EVT_CMD && name == L"btn_close")
        OnClose();
    else if (e->id == EVT_SCROLL && sender == m_scroll)
    {
        // Horizontal scrolling is taken as handled but ignored, since the sections are stacked
        // vertically.
        if (auto* scroll = dynamic_cast<EventScroll*>(e); scroll && scroll->bVertical)
            OnSettingScroll(m_scroll->GetScrollPos(TRUE));
    }
    else if (e->id == EVT_CMD && sender->GetID() >= kFirstSectionId &&
             sender->GetID() < kFirstSectionId + kSections)
        OnSectionButton(sender->GetID());
    else if (e->id == EVT_CB_SELCHANGE && dynamic_cast<SComboBox*>(sender))
        OnComboSel(e, name);
    else if (e->id == EVT_CMD && name == L"btn_dirselect")
        OnSelectDir();
    else if ((e->id == EVT_SETFOCUS || e->id == EVT_KILLFOCUS) && sender == m_editOutDir)
        OnOutDirFocus(e->id == EVT_SETFOCUS);
    else if (e->id == EVT_CMD && name == L"check_fullrender")
        OnCheckFullRender();
    else if (e->id == EVT_CMD && name == L"check_autostart")
        OnCheckAutoStart();
    else if (e->id == EVT_CMD && name == L"check_autowifiadb")
        OnCheckAutoWifiAdb();
    else if (e->id == EVT_CMD && name == L"btn_adbaddr")
        OnAdbConnect();
    else
        handled = false;
    if (!handled)
        return SDlgBase::HandleEvent(e);
    // A handled event goes no further up the window tree.
    e->bubbleUp = false;
    return true;
}

void SDlgSetting::EndDialog(int code)
{
    SDlgBase::EndDialog(code);
}

void SDlgSetting::OnClose()
{
    EndDialog(8); // IDCLOSE
}

void SDlgSetting::OnSectionButton(int id)
{
    if (!m_scroll)
        return;
    // Ids 10 to 14 become sections 0 to 4. This holds only while kFirstSectionId is a multiple of
    // ten and there are at most ten sections.
    const int section = id % 10;
    // Section tops are unscaled while scroll positions are scaled, and 30 units stay free above
    // the section: top 230 at 150 percent scrolls to 200 * 150 / 100 = 300. The checked button is
    // left to OnSettingScroll.
    m_scroll->SetScrollPos(TRUE, (m_sections[section].top - 30) * Scale() / 100, TRUE);
}

void SDlgSetting::OnSettingScroll(int position)
{
    // The reverse of the sum in OnSectionButton: position 300 at 150 percent gives 200 + 30 = 230.
    const int y = position * 100 / Scale() + 30;
    int section = m_section;
    // Without a break the later section wins where two share an edge, and a position in a gap
    // keeps the current section.
    for (int i = 0; i < kSections; ++i)
        if (y >= m_sections[i].top && y <= m_sections[i].bottom)
            section = i;
    if (section == m_section)
        return;
    // The old button has to be unchecked before m_section changes, because its id is computed from
    // it.
    if (SWindow* old = GetRoot()->FindChildByID(kFirstSectionId + m_section))
        old->SetCheck(FALSE);
    m_section = section;
    if (SWindow* current = GetRoot()->FindChildByID(kFirstSectionId + m_section))
        current->SetCheck(TRUE);
}

void SDlgSetting::OnComboSel(EventArgs* e, const SStringW& name)
{
    if (!m_initialised)
        return;
    for (const ComboSetting& c : kCombos)
    {
        if (name != c.name)
            continue;
        // A selection event that this check turns down leaves the record as it was.
        if (!WinUtil::CheckComboSel(e))
            return;
        const int index = static_cast<EventCBSelChange*>(e)->nCurSel;
        if (c.index)
            m_setting.*c.index = index;
        else
            m_setting.*c.onForFirst = index == 0;
        return;
    }
}

void SDlgSetting::SetOutDir(const std::wstring& path)
{
    if (!m_editOutDir)
        return;
    m_editOutDir->SetWindowText(path.c_str());
    m_editOutDir->SetAttribute(L"tip", path.c_str());
}

void SDlgSetting::OnSelectDir()
{
    std::vector<std::wstring> chosen;
    // Cancelling or choosing nothing leaves both the field and the record alone.
    if (SelectFolders(m_hWnd, true, std::wstring(), chosen) != S_OK || chosen.empty())
        return;
    // The field and the record both get the mapped folder, not the raw choice, so what is shown is
    // what is stored.
    const std::wstring outdir = OutDirForChosenFolder(chosen.front());
    SetOutDir(outdir);
    m_setting.m_outdir = outdir;
}

void SDlgSetting::OnOutDirFocus(bool focused)
{
    // Focus is mirrored in the edit's checked state and no setting changes; within this dialog
    // only OnSelectDir writes m_outdir.
    if (m_editOutDir)
        m_editOutDir->SetCheck(focused ? TRUE : FALSE);
}

void SDlgSetting::OnCheckFullRender()
{
    // Reading the control's state, rather than flipping the stored value, keeps the record equal
    // to what is shown.
    if (m_checkFullRender)
        m_setting.m_fullrender = m_checkFullRender->IsChecked() != FALSE;
}

void SDlgSetting::OnCheckAutoWifiAdb()
{
    if (m_checkAutoWifiAdb)
        m_setting.m_autowifiadb = m_checkAutoWifiAdb->IsChecked() != FALSE;
}

void SDlgSetting::OnCheckAutoStart()
{
    if (!m_checkAutoStart)
        return;
    const bool on = m_checkAutoStart->IsChecked() != FALSE;
    WriteAutoRunEntry(on);
    m_setting.m_autostart = on;
}

// The button stays disabled until OnAdbConnectResult, so a second attempt cannot be started from
// it while one is running.
void SDlgSetting::OnAdbConnect()
{
    SWindow* edit = FindChildByName(L"edit_adbaddr");
    SWindow* button = FindChildByName(L"btn_adbaddr");
    const std::wstring address = edit ? std::wstring(edit->GetWindowText().c_str()) : std::wstring();
    // adb may take long to answer: it runs on a worker while the dialog stays live. The answer
    // is posted; once the dialog is gone the post is dropped.
    if (button)
        button->EnableWindow(FALSE);
    const HWND self = m_hWnd;
    // The worker holds copies of the handle and the address, never the dialog itself, so it may
    // outlive the object. Controls are touched only after the post has brought the answer back to
    // the window's own thread.
    std::thread([self, address] { PostMessageW(self, UM_ADB_CONNECT_RESULT, Android::AdbConnect(address) ? 1 : 0, 0); })
        .detach();
}

void SDlgSetting::OnAdbConnectResult(bool connected)
{
    // Enabled again before the modal box opens and whatever the result, so a failed attempt can be
    // repeated.
    if (SWindow* button = FindChildByName(L"btn_adbaddr"))
        button->EnableWindow(TRUE);
    SDlgTipChina box(Tr(connected ? L"提示" : L"错误"), Tr(L"确认"), SStringW());
    box.AddText(Tr(connected ? L"连接成功" : L"连接失败"));
    box.DoModal(CModalDlgStack::GetInstance().GetTopParent());
    if (!connected)
        return;
    // The main window gets the message Windows itself sends when the set of devices changes, and
    // only after the success box has been closed.
    if (CMainDlg* main = CMainDlg::GetInstance())
        PostMessageW(main->m_hWnd, WM_DEVICECHANGE, kDevNodesChanged, 0);
}

bool SDlgSetting::OnFullRenderTipHover(EventArgs* e)
{
    if (!m_hoverTip || !m_hoverTip->m_hWnd)
        return false;
    if (e->id == EVT_MOUSE_LEAVE)
    {
        ShowWindow(m_hoverTip->m_hWnd, SW_HIDE);
        return true;
    }
    auto* question = dynamic_cast<SWindow*>(e->sender);
    if (!question)
        return false;
    CRect r = question->GetWindowRect();
    // The tip starts at the question mark's right edge, 15 scaled units above its top: at 150
    // percent that is 15 * 150 / 100 = 22 pixels.
    POINT topLeft{r.right, r.top - 15 * Scale() / 100};
    ClientToScreen(m_hWnd, &topLeft);
    // SWP_NOSIZE makes the two zero sizes ignored, and SWP_NOACTIVATE keeps the focus in the
    // dialog while the tip appears.
    SetWindowPos(m_hoverTip->m_hWnd, HWND_TOP, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return true;
}
