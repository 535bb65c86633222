/*
 * Runs the main window: a single instance that owns the three pages, the two bars, the settings
 * and the table of open mirror windows. A message passes through OnMainMap, then the pages in
 * turn, then the base, until one of them consumes it; control events take a similar way through
 * HandleEvent. OnInitDialog builds the parts and starts their work. Closing goes through
 * StartClosing, whose thread stops the pages one after another and then posts WM_QUIT; the
 * destructor joins that thread before it takes the rest apart.
 */
#include "windows/main/MainDlg.h"

#include "mirror/android/AdbClient.h"
#include "platform/soui/controls/STabCtrl.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/ComputerName.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/MessageBox.h"
#include "platform/win/WindowDirectory.h"
#include "services/WebDialogOpener.h"
#include "ui/KitTextHelpers.h"
#include "ui/ResIndex.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/DpiFunctions.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "ui/parts/SPartBottom.h"
#include "ui/parts/SPartCaption.h"
#include "utility/MainThreadDispatcher.h"
#include "utility/MainWindowRef.h"
#include "utility/TextConv.h"
#include "windows/main/CalcCenteredWindowRect.h"
#include "windows/main/ProgramFiles.h"
#include "windows/mirror/CSouiRealWndHandler.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/pages/SPageAndroid.h"
#include "windows/pages/SPageDevice.h"
#include "windows/pages/SPageIOS.h"
#include "windows/settings/SDlgSetting.h"

#include <cstdlib>
#include <mutex>
#include <set>

using namespace SOUI;

namespace
{
// Atomic so that GetInstance can read it without the lock; it is changed only under
// g_instanceLock.
std::atomic<CMainDlg*> g_instance{nullptr};
std::mutex g_instanceLock;
CMainDlg::PageMaker g_pageMaker;

std::unique_ptr<CPageHandlerBase> MakePage(CMainDlg::PageKind kind)
{
    // A maker replaces all three pages. It has to be set before OnInitDialog, which builds them
    // once.
    if (g_pageMaker)
        return g_pageMaker(kind);
    switch (kind)
    {
    case CMainDlg::PageAndroid:
        return std::make_unique<SPageAndroid>();
    case CMainDlg::PageIOS:
        return std::make_unique<SPageIOS>();
    default:
        return std::make_unique<SPageDevice>();
    }
}

// The events the pages may want: everything the layouts raise.
constexpr int kRoutedEvents[] = {EVT_CMD,         EVT_CB_SELCHANGE, EVT_MOUSE_HOVER, EVT_MOUSE_LEAVE,
                                 EVT_SETFOCUS,    EVT_KILLFOCUS,    EVT_LBUTTONDOWN, EVT_SCROLL};
} // namespace

void CMainDlg::SetPageMaker(PageMaker maker)
{
    g_pageMaker = std::move(maker);
}

CMainDlg::CMainDlg() : SDlgBaseWnd(UIRES.LAYOUT.XML_MAINWND) {}

CMainDlg::~CMainDlg()
{
    // The exit thread only posts, so it can always be joined here.
    if (m_exitThread.joinable())
        m_exitThread.join();
    // Without an exit thread (the window was never closed) the checks end here.
    CancelIpChangeNotify();
    // After a normal close the exit thread has already made these clean-up calls, so they must
    // bear being repeated.
    EndDriverRestore();
    ReleaseFirewallAgent();
    // What is still open goes before the pages and receivers its connections call: first the
    // pairs the pages hold (also those stopped but not yet ended), then any other.
    std::set<SDlgFrame*> ended;
    // The set serves only to compare addresses; a frame in it has been ended by its page and must
    // not be touched again.
    for (auto& page : m_pages)
        if (page)
            for (SDlgFrame* frame : page->EndFrames())
                ended.insert(frame);
    for (auto& [frame, play] : m_frames)
    {
        if (ended.count(frame))
            continue;
        // The reverse of OnNewDevice, which creates the play window first and the frame on its
        // handle.
        frame->DestroyWindow();
        delete frame;
        play->DestroyWindow(); // the play window deletes itself with its window
    }
    m_frames.clear();
    m_frameCount.store(0);
    for (auto& page : m_pages)
        page.reset();
    m_captionHandler.reset();
    m_bottomHandler.reset();
    // Before OnInitDialog has finished, the settings may not have been loaded, and saving would
    // write that state over the file.
    if (m_initialised)
        m_setting.Save();
}

// The first call creates the window, so it belongs on the thread that runs the message loop. Code
// reached from Create must not call this again: the pointer is not stored yet and the mutex is not
// recursive.
CMainDlg* CMainDlg::GetInstance()
{
    if (CMainDlg* dlg = g_instance.load())
        return dlg;
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // Another thread may have made the instance while this one waited for the lock.
    if (CMainDlg* dlg = g_instance.load())
        return dlg;
    auto* dlg = new CMainDlg;
    dlg->Create();
    // The host must be known before start-up sends WM_INITDIALOG, which delivers queued tasks.
    CMainThreadDispatcher::GetInstance().SetHostWnd(dlg->m_hWnd);
    MainWindowRef::Set(dlg->m_hWnd);
    // Stored last, so that a caller reading without the lock gets a window that is created and
    // known to the dispatcher.
    g_instance.store(dlg);
    return dlg;
}

void CMainDlg::ReleaseInstance()
{
    CMainDlg* dlg = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        // Taken out under the lock, so a second call finds null and returns. The window is
        // destroyed after the lock is released.
        dlg = g_instance.exchange(nullptr);
    }
    if (!dlg)
        return;
    // The window goes while the object still exists to handle its last messages.
    dlg->DestroyWindow();
    delete dlg;
}

BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID)
{
    if (dwMsgMapID == 0)
    {
        // A handler can come back into this method, through a dialog's own loop or the base call
        // for WM_GETMINMAXINFO, so the flag is put back afterwards.
        const BOOL saved = m_msgHandled;
        const bool handled = OnMainMap(uMsg, wParam, lParam, lResult);
        m_msgHandled = saved;
        if (handled)
            return TRUE;
        // Pages also get messages that OnMainMap has acted on but returned false for, such as
        // WM_SIZE or UM_FRAME_STOPPED. The first page that returns true ends the round.
        for (auto& page : m_pages)
            if (page && page->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0))
                return TRUE;
        // Reached only when no page has answered: a page can report open frames of its own before
        // this table is asked.
        if (uMsg == UM_HAS_FRAMES)
        {
            lResult = m_frames.empty() ? 1 : 0;
            return TRUE;
        }
    }
    // WM_NCDESTROY is the last message a window gets. The comparison keeps a reference that
    // already names another window.
    if (uMsg == WM_NCDESTROY && MainWindowRef::Get() == hWnd)
        MainWindowRef::Set(nullptr);
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

// The main window's own map; true when it consumed the message.
bool CMainDlg::OnMainMap(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg)
    {
    case WM_TIMER:
        if (wParam == kFirewallAgentTimer)
        {
            PollFirewallAgent();
            result = 0;
            return true;
        }
        // The pages keep timers on this window too, so other ids must travel on to them.
        if (wParam != TIMER_MAIN_TOAST)
            return false;
        // The timer would repeat; killing it makes the toast's timeout a single event.
        KillTimer(m_hWnd, TIMER_MAIN_TOAST);
        if (SWindow* toast = Find(L"wnd_showresult"))
            toast->SetVisible(FALSE);
        result = 0;
        return true;
    case WM_QUIT:
        // Posted to this window by the exit thread: the loop of this thread ends with it.
        PostQuitMessage(static_cast<int>(wParam));
        result = 0;
        return true;
    case WM_CREATE:
        OnCreate();
        return false;
    case WM_INITDIALOG:
        OnInitDialog();
        return false;
    case WM_CLOSE:
        OnClose();
        result = 0;
        return true;
    case WM_SIZE:
        OnSize(wParam);
        return false;
    case WM_GETMINMAXINFO:
        // The kit fills in the layout's minimum size first.
        SDlgBaseWnd::ProcessWindowMessage(m_hWnd, msg, wParam, lParam, result, 0);
        // Comes after the base call, so the maximised size and position set here replace the kit's
        // while its minimum stays.
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        result = 0;
        return true;
    case UM_NEW_DEVICE:
        result = OnNewDevice(reinterpret_cast<SDlgPlayWnd**>(wParam), reinterpret_cast<SDlgFrame**>(lParam));
        return true;
    case UM_REALWND_DESTROYED:
        if (m_realWndHandler)
            m_realWndHandler->UnregisterPlayWnd(reinterpret_cast<HWND>(wParam));
        result = 0;
        return true;
    case UM_FRAME_STOPPED:
    {
        auto* frame = reinterpret_cast<SDlgFrame*>(wParam);
        // The pointer is used only if the table still holds it; a message can arrive for a frame
        // that has already left.
        if (m_frames.count(frame))
        {
            // Ends the sound box over this frame, whose loop would otherwise keep the frame
            // waiting.
            if (m_audioBox && m_audioBoxOwner == frame->m_hWnd)
                m_audioBox->EndDialog(1);
            // A window is not ended under a menu or box of its own: the window posts this again
            // once its last loop (already told to end) has returned.
            if (frame->DeferStopPastLoops())
            {
                result = 0;
                return true;
            }
        }
        // The frame leaves the table first; returning false then passes the message on to the
        // pages.
        OnFrameStopped(frame);
        return false;
    }
    case UM_AUDIO_INIT_FAILED:
        OnAudioInitFailed(reinterpret_cast<HWND>(wParam));
        result = 0;
        return true;
    case UM_FRAME_RESULT_FAILED:
        ShowFrameResultFailure();
        result = 0;
        return true;
    case UM_DEVICE_DISCONNECT:
        OnDeviceDisconnect(reinterpret_cast<const wchar_t*>(wParam), reinterpret_cast<SDlgFrame*>(lParam));
        return false;
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam, lParam);
        return false;
    case UM_DEVICE_LIMIT:
        ShowToast(L"", Tr(L"设备总数达上限"));
        result = 0;
        return true;
    case UM_FRAME_ACTIVATE:
        if (!OnFrameActivate(reinterpret_cast<SDlgFrame*>(wParam), lParam != 0))
            return false;
        result = 0;
        return true;
    case WM_COMMAND:
        // The low word is the command id and the high word the notification code; only code 0
        // opens the settings.
        if (static_cast<int>(wParam & 0xFFFF) != CMD_OPEN_SETTINGS || ((wParam >> 16) & 0xFFFF) != 0)
            return false;
        OnCommand(0, CMD_OPEN_SETTINGS);
        result = 0;
        return true;
    default:
        return false;
    }
}

void CMainDlg::OnCreate()
{
    // No control of this window takes drops, so no drop target is registered and the
    // placement always runs.
    MONITORINFO mi{};
    // GetMonitorInfoW fails unless the size is filled in.
    mi.cbSize = sizeof(mi);
    if (!GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi))
        return;
    // On a work area of 1920 x 1040 the share is exactly the default size; a smaller one gives
    // proportionally less, down to the minimum.
    const RECT rc = CalcCenteredWindowRect({kMinimumSize, kDefaultSize, SIZE{1920, 1040}}, mi.rcWork,
                                           GetWindowDpiPercent(m_hWnd));
    SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMainDlg::OnInitDialog()
{
    // 1. The layout's English pictures and sizes.
    auto set = [this](const wchar_t* name, const wchar_t* attr, const wchar_t* value)
    {
        // A control the layout does not have is passed over.
        if (SWindow* w = Find(name))
            w->SetAttribute(attr, value);
    };
    set(L"name_img_guide", L"skin", L"img_guide_en");
    set(L"wnd_flushtip", L"size", L"265,148");
    set(L"btn_flush_ios", L"pos", L"30,[16");
    set(L"name_txt_ioslaunch", L"pos", L"30,[16");
    set(L"name_ani_iosmirror", L"skin", L"ani_iosmirror_en");
    set(L"name_ani_iosmirror", L"speed", L"90");
    set(L"name_ani_androidusbhelp", L"skin", L"ani_androidusbhelp_en");
    set(L"name_ani_androidusbhelp", L"speed", L"70");
    set(L"btn_checkdevice", L"size", L"170,30");
    set(L"btn_restoreitunes", L"size", L"180,30");
    set(L"txt_loadtip", L"offset", L"-0.5,0.3");
    if (SWindow* restore = Find(L"btn_restore"))
        restore->SetVisible(FALSE);

    // 2. The bars.
    m_partCaption = Find<SCtrlPart>(L"part_caption");
    m_partBottom = Find<SCtrlPart>(L"part_bottom");
    // The bars are set up only as a pair. Otherwise both handlers stay null, which is why closing
    // tests for the caption handler.
    if (m_partCaption && m_partBottom)
    {
        AddPartWnd(m_partCaption);
        AddPartWnd(m_partBottom);
        m_partCaption->SetAttribute(L"src", UIRES.LAYOUTGLOBAL.part_main_caption_ovs);
        m_partBottom->SetAttribute(L"src", UIRES.LAYOUTGLOBAL.part_main_bottom_ovs);
        m_captionHandler = std::make_unique<SPartCaptionOvs>(this, m_partCaption);
        m_bottomHandler = std::make_unique<SPartBottomOvs>(this, m_partBottom);
        m_captionHandler->SetMenuName(UIRES.SMENUEX.menu_caption_ovs);
        WebDialogOpener::Attach(*m_captionHandler);
        // The parts get plain pointers; the handlers belong to this window, which releases them in
        // its destructor.
        m_partCaption->SetPartHandler(m_captionHandler.get());
        m_partBottom->SetPartHandler(m_bottomHandler.get());
    }

    // 3. The pages.
    const wchar_t* const pageNames[] = {L"page_android", L"page_ios", L"page_device"};
    // The index doubles as the PageKind, so the names above must keep the order of that
    // enumeration. OnInit runs before the settings are loaded and cannot rely on them.
    for (int i = 0; i < 3; ++i)
    {
        m_pages[i] = MakePage(static_cast<PageKind>(i));
        m_pages[i]->OnInit(Find(pageNames[i]));
    }

    // 4. The settings.
    m_setting.SetFilePath(ProgramFiles::ConfigIniPath());
    m_setting.Load();

    // 5. The computer's name, from the host name alone (no name server is asked).
    wchar_t name[256] = {};
    // Goes in as the buffer's capacity in characters. If the call fails, the label keeps the
    // layout's text.
    DWORD size = 256;
    if (GetComputerNameExW(ComputerNameDnsFullyQualified, name, &size))
        if (SWindow* text = Find(L"text_devicename"))
            text->SetWindowText(name);

    // 6. IPv4 changes refresh the network line.
    m_ipNoticeWnd = m_hWnd;
    if (NotifyIpInterfaceChange(AF_INET, &CMainDlg::OnIpInterfaceChange, this, FALSE, &m_ipNotify) != NO_ERROR)
        m_ipNotify = INVALID_HANDLE_VALUE;

    // 7. Android's page is the first.
    m_currentPageButton = Find(L"btn_android");
    if (m_currentPageButton)
        m_currentPageButton->SetCheck(TRUE);

    // 8.
    UpdateNetworkStatus();
    // Null when a page maker supplied another kind of page; the server is then not started.
    if (auto* android = dynamic_cast<SPageAndroid*>(m_pages[PageAndroid].get()))
        android->StartWifiServer();
    StartAirPlayPage();
    CheckFirewallRules();

    // 9. The first-run guide, once.
    if (m_setting.m_androidGuide)
    {
        if (SWindow* guide = Find(L"guide_install"))
            guide->SetVisible(TRUE);
        if (SWindow* cover = Find(L"wnd_hidelinkcode"))
            cover->SetVisible(TRUE);
        // Changed in memory only; the file follows when the destructor saves.
        m_setting.m_androidGuide = false;
    }

    // Subscribed after the set-up, so events raised by the steps above do not come through this
    // route.
    for (int id : kRoutedEvents)
        GetRoot()->subscribeEvent(id, Subscriber(&CMainDlg::HandleEvent, this));
    // Last, because OnSize, CloseWithoutAsking and the destructor take it to mean that pages and
    // settings are ready.
    m_initialised = true;
}

bool CMainDlg::HandleEvent(EventArgs* e)
{
    // The window's own buttons are matched by name first; other events, and commands with unknown
    // names, are offered to the pages.
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    if (e->id == EVT_CMD && sender)
    {
        const SStringW name = sender->GetName();
        bool handled = true;
        // The three size buttons only send the system command; swapping btn_max and btn_restore is
        // left to OnSize.
        if (name == L"btn_close")
            OnClose();
        else if (name == L"btn_min")
            SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        else if (name == L"btn_max")
            SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        else if (name == L"btn_restore")
            SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        else if (name == L"btn_installed")
        {
            for (const wchar_t* hide : {L"guide_install", L"wnd_hidelinkcode"})
                if (SWindow* w = Find(hide))
                    w->SetVisible(FALSE);
            m_setting.m_androidGuide = false;
        }
        else if (name == L"btn_android" || name == L"btn_ios" || name == L"btn_usb" || name == L"btn_device")
            OnSelectPage(sender);
        else if (name == L"btn_checkdevice")
        {
            // Fires the page button's own command, which comes back here and reaches OnSelectPage,
            // so tab and check mark change together.
            if (SWindow* device = Find(L"btn_device"))
                device->FireCommand();
        }
        else if (name == L"btn_restoreitunes")
            OnRestoreDriver();
        else if (name == L"btn_setting")
            OnCommand(0, CMD_OPEN_SETTINGS);
        else if (name == L"wnd_usbhelp" || name == L"btn_closecourse")
        {
            // Tab 1 for the help, tab 0 for going back.
            if (auto* tab = Find<STabCtrl>(L"tab_usb"))
                tab->SetCurSel(name == L"wnd_usbhelp" ? 1 : 0);
        }
        else if (name == L"wnd_reconnect")
        {
            if (SWindow* tip = Find(L"wnd_flushtip"))
                tip->SetVisible(!tip->IsVisible());
        }
        else if (name == L"btn_flush_ios")
            StartAirPlayPage();
        else
            handled = false;
        if (handled)
        {
            e->bubbleUp = false;
            return true;
        }
    }
    for (auto& page : m_pages)
        if (page && page->_HandleEvent(e))
            return true;
    return false;
}

void CMainDlg::OnSelectPage(SWindow* button)
{
    if (button == m_currentPageButton)
        return;
    // The tab's index comes from the button's user data, so the layout decides which page a button
    // opens.
    if (auto* tab = Find<STabCtrl>(L"tab_home"))
        tab->SetCurSel(static_cast<int>(button->GetUserData()));
    if (m_currentPageButton)
        m_currentPageButton->SetCheck(FALSE);
    m_currentPageButton = button;
    button->SetCheck(TRUE);
}

void CMainDlg::OnCommand(UINT, int id)
{
    if (id != CMD_OPEN_SETTINGS)
        return;
    SDlgSetting dlg(m_setting);
    // Returns once the dialog is closed. Its result is not looked at, so the pages apply the
    // settings however it ended.
    dlg.DoModal(m_hWnd);
    if (auto* android = dynamic_cast<SPageAndroid*>(m_pages[PageAndroid].get()))
        android->ApplySettings();
    // The pages take the new settings here once they are built.
    if (auto* ios = dynamic_cast<SPageIOS*>(m_pages[PageIOS].get()))
        ios->ChangeResolution();
}

void CMainDlg::OnSize(WPARAM kind)
{
    // Sizes also arrive while the window is being created, before the buttons are set up.
    if (!m_initialised)
        return;
    SWindow* restore = Find(L"btn_restore");
    SWindow* max = Find(L"btn_max");
    if (!restore || !max)
        return;
    if (kind == SIZE_MAXIMIZED)
    {
        restore->SetVisible(TRUE, FALSE);
        max->SetVisible(FALSE, FALSE);
    }
    else if (kind == SIZE_RESTORED)
    {
        restore->SetVisible(FALSE, FALSE);
        max->SetVisible(TRUE, FALSE);
    }
}

void CMainDlg::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // With the window on no monitor the result is null, and the kit's values stand.
    HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONULL);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (!info || !monitor || !GetMonitorInfoW(monitor, &mi))
        return;
    const RECT& work = mi.rcWork;
    const RECT& mon = mi.rcMonitor;
    // The position counts from the monitor's corner, not the desktop's: a monitor starting at 1920
    // with its work area at 1980 gives 60.
    info->ptMaxPosition = POINT{std::abs(work.left - mon.left), std::abs(work.top - mon.top)};
    info->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
    info->ptMaxTrackSize = info->ptMaxSize;
}

LRESULT CMainDlg::OnNewDevice(SDlgPlayWnd** playOut, SDlgFrame** frameOut)
{
    if (IsDeviceLimitReached())
    {
        // Posted rather than shown at once, so the caller gets its refusal before the toast
        // appears.
        PostMessageW(m_hWnd, UM_DEVICE_LIMIT, 0, 0);
        if (playOut)
            *playOut = nullptr;
        if (frameOut)
            *frameOut = nullptr;
        return 1;
    }
    auto* play = new SDlgPlayWnd(m_setting.m_lockrender);
    auto* frame = new SDlgFrame;
    // The order matters: the frame is created on the play window's handle, and the pair is
    // registered before WM_INITDIALOG starts the frame's own set-up.
    play->Create(nullptr);
    frame->Create(play->m_hWnd);
    if (m_realWndHandler)
        m_realWndHandler->RegisterPlayWnd(frame->m_hWnd, play);
    SendMessageW(frame->m_hWnd, WM_INITDIALOG, 0, 0);
    // Centred over this window, as its first picture places it: a phone that never sends one
    // leaves it there, not in the screen's corner.
    RECT main{}, own{};
    // For a main window at 100 that is 1000 wide and a frame 400 wide, the left edge becomes 100 +
    // 300 = 400.
    if (GetWindowRect(m_hWnd, &main) && GetWindowRect(frame->m_hWnd, &own))
        SetWindowPos(frame->m_hWnd, nullptr, main.left + (main.right - main.left - (own.right - own.left)) / 2,
                     main.top + (main.bottom - main.top - (own.bottom - own.top)) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (playOut)
        *playOut = play;
    if (frameOut)
        *frameOut = frame;
    m_frames[frame] = play;
    // A copy of the table's size, updated with each change, that can be read without touching the
    // map.
    m_frameCount.store(static_cast<int>(m_frames.size()));
    return 0;
}

void CMainDlg::OnFrameStopped(SDlgFrame* frame)
{
    // Only forgets the pair and deletes nothing; a frame that is not in the table makes no
    // difference.
    m_frames.erase(frame);
    m_frameCount.store(static_cast<int>(m_frames.size()));
}

bool CMainDlg::OnFrameActivate(SDlgFrame* frame, bool show)
{
    auto it = m_frames.find(frame);
    if (it == m_frames.end())
        return false;
    if (!show)
    {
        // Posted, so the frame closes by its own handler after this call has returned.
        PostMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
        return true;
    }
    // Once mirroring has started, the play window is the one brought forward; until then it is the
    // frame.
    HWND target = frame->IsMirrorStarted() ? it->second->m_hWnd : frame->m_hWnd;
    ShowWindow(target, SW_SHOWNORMAL);
    SetWindowPos(target, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return true;
}

void CMainDlg::OnDeviceDisconnect(const wchar_t* text, SDlgFrame* frame)
{
    SStringW title;
    // The frame is asked for its name only if the table holds it; otherwise the title stays empty.
    const bool known = frame && m_frames.count(frame);
    if (known)
        title = frame->GetDeviceName();
    // A missing phone-side server is said as the mirror window says it, not as a lost connection.
    SStringW message = known ? frame->ServerMissingText() : SStringW();
    if (message.empty())
    {
        message = Tr(L"连接断开,请重新连接(%s)");
        // Replaces the two characters of the placeholder; a null text leaves the brackets empty.
        const size_t at = message.find(L"%s");
        if (at != SStringW::npos)
            message.replace(at, 2, text ? text : L"");
    }
    ShowToast(title, message);
}

void CMainDlg::ShowToast(const SStringW& title, const SStringW& message)
{
    if (SWindow* result = Find(L"text_result"))
        result->SetWindowText(message);
    if (SWindow* device = Find(L"txt_device"))
    {
        // A title that is too wide gets a fixed width of 300 and dots, others their natural width.
        // Both attributes are set each time, since the last toast may have left the opposite.
        const bool cut = CalcTextSize(device, title).cx > kToastTitleWidth;
        device->SetWindowText(title);
        device->SetAttribute(L"size", cut ? L"300,-1" : L"-1,-1");
        device->SetAttribute(L"dotted", cut ? L"1" : L"0");
    }
    if (SWindow* toast = Find(L"wnd_showresult"))
    {
        // Laid out with the new texts before it is shown.
        toast->UpdateLayout();
        toast->SetVisible(TRUE);
    }
    // Setting the same id again restarts the time, so a second toast gets its full three seconds.
    SetTimer(m_hWnd, TIMER_MAIN_TOAST, 3000, nullptr);
}

void CMainDlg::OnAudioInitFailed(HWND over)
{
    // The box runs a loop of its own; more failure notices meanwhile add no second box.
    if (m_audioBox || m_closing.load())
        return;
    // Over the mirror window whose sound failed, which would otherwise cover it; that window
    // waits for the box before it goes.
    SDlgFrame* frame = nullptr;
    // A null handle, or one that matches no open frame, puts the box over the main window.
    for (const auto& [open, play] : m_frames)
        if (over && open->m_hWnd == over)
            frame = open;
    SDlgTipChina box(Tr(L"异常"), Tr(L"确认"), SStringW());
    box.AddText(Tr(L"音频环境初始化失败,请检测音频输出设备是否正常工作"));
    // Points to a local object, so it is valid only while DoModal runs. UM_FRAME_STOPPED and
    // StartClosing end the box through it.
    m_audioBox = &box;
    m_audioBoxOwner = frame ? frame->m_hWnd : m_hWnd;
    // Between Enter and Leave the frame puts off its end, which keeps the pointer usable after
    // DoModal. The two calls must stay paired.
    if (frame)
        frame->EnterNestedLoop();
    box.DoModal(m_audioBoxOwner);
    if (frame)
        frame->LeaveNestedLoop();
    m_audioBox = nullptr;
    m_audioBoxOwner = nullptr;
}

void CMainDlg::TellFrameResultFailure(std::vector<std::wstring> paragraphs)
{
    // One failure at a time: while one is queued or shown, or closing has begun, further ones are
    // dropped.
    if (m_closing.load() || m_frameFailureBox || !m_frameFailure.empty() || paragraphs.empty())
        return;
    m_frameFailure = std::move(paragraphs);
    // Shown from this window's own turn: the frame's result handler returns and the frame goes.
    if (!PostMessageW(m_hWnd, UM_FRAME_RESULT_FAILED, 0, 0))
        m_frameFailure.clear();
}

void CMainDlg::ShowFrameResultFailure()
{
    std::vector<std::wstring> paragraphs = std::move(m_frameFailure);
    // Emptied before the checks, so a notice dropped here does not block later ones in
    // TellFrameResultFailure.
    m_frameFailure.clear();
    if (paragraphs.empty() || m_closing.load() || m_frameFailureBox)
        return;
    SDlgTipChina box(Tr(L"错误"), Tr(L"确认"), SStringW());
    for (const std::wstring& text : paragraphs)
        box.AddText(text);
    m_frameFailureBox = &box;
    box.DoModal(m_hWnd);
    m_frameFailureBox = nullptr;
}

void CMainDlg::OnClose()
{
    // Once closing has started, or while the question is open, another close does nothing. A
    // receiver that is still starting does not block it: it is stopped with the rest.
    if (m_closing.load() || m_askingClose)
        return;
    // Covers both the question and ConfirmClose, since WM_CLOSE can still arrive while a box runs
    // its loop.
    m_askingClose = true;
    // Asked by message so that the pages can answer before the table does; 0 means some frame is
    // open.
    const bool framesOpen = SendMessageW(m_hWnd, UM_HAS_FRAMES, 0, 0) == 0;
    if (framesOpen && !(m_captionHandler && m_captionHandler->IsClosingForUpdate()))
    {
        SDlgTipChina box(Tr(L"提示"), Tr(L"确认"), Tr(L"取消"));
        box.AddText(Tr(L"手机正在投屏，确定关闭软件并自动退出"));
        box.AddText(Tr(L"投屏吗？"));
        const int answer = box.DoModal(m_hWnd);
        if (answer != 1)
        {
            m_askingClose = false;
            return;
        }
    }
    // Without a caption handler there is nobody to object, which counts as consent.
    const int confirmed = m_captionHandler ? m_captionHandler->ConfirmClose(false) : 1;
    m_askingClose = false;
    // CloseWithoutAsking may have started closing while a box was open. A second StartClosing
    // would assign to a thread still joinable, which ends the program through std::terminate.
    if (confirmed != 1 || m_closing.load())
        return;
    StartClosing();
}

void CMainDlg::CloseWithoutAsking()
{
    if (m_closing.load())
        return;
    // The exit thread uses the pages without testing them, so it must not start before they exist.
    if (!m_initialised)
    {
        // No page to stop yet.
        PostQuitMessage(0);
        return;
    }
    // A close question still open is answered by the quit that ends the program.
    StartClosing();
}

void CMainDlg::StartClosing()
{
    // Lets the loops of open boxes return, so that they do not hold up the end.
    if (m_audioBox)
        m_audioBox->EndDialog(1);
    if (m_frameFailureBox)
        m_frameFailureBox->EndDialog(1);
    if (SWindow* tip = Find(L"txt_loadtip"))
        tip->SetWindowText(Tr(L"程序关闭中"));
    if (SWindow* loading = Find(L"do_loading"))
        loading->SetVisible(TRUE);
    // Set before the thread starts; from here OnClose, CloseWithoutAsking and new failure boxes do
    // nothing.
    m_closing.store(true);
    // Stopping can take seconds. On a thread of its own it leaves this window's loop free to show
    // the loading sign and handle messages.
    m_exitThread = std::thread([this] { ExitThreadProc(); });
}

void CMainDlg::ExitThreadProc()
{
    // Waits for a page to stop, with a cap: a page that never stops must not keep the program.
    auto waitStopped = [](CPageHandlerBase* page, const char* which)
    {
        // Looks first and sleeps afterwards, so a page that has stopped costs no time. With a cap
        // of 3000 it would give up after three sleeps.
        for (DWORD waited = 0; !page->IsStopped(); waited += 1000)
        {
            if (waited >= kPageStopWaitMs)
            {
                OutputDebugStringA((std::string("Err:the ") + which + " page did not stop; closing anyway\n").c_str());
                return;
            }
            Sleep(1000);
        }
    };
    CPageHandlerBase* device = m_pages[PageDevice].get();
    device->Stop();
    // Started before the wait, so it runs while the device page is stopping; its end is awaited
    // further down.
    std::unique_ptr<CProcessEx> adb = Android::AdbKillServer();
    waitStopped(device, "device");
    // The next page is told to stop only after the one before has stopped or run out of time.
    m_pages[PageAndroid]->Stop();
    waitStopped(m_pages[PageAndroid].get(), "Android");
    m_pages[PageIOS]->Stop();
    waitStopped(m_pages[PageIOS].get(), "iPhone");
    CancelIpChangeNotify();
    if (adb)
    {
        DWORD code = 0;
        // Waits for a limited time, then ends the process by force, so that adb cannot hold up the
        // exit.
        if (!adb->WaitTimeout(kAdbWaitMs, &code))
        {
            OutputDebugStringA("Err:adb kill-server did not end in time and was ended\n");
            adb->Terminate();
            adb->Wait(true, &code);
        }
    }
    EndDriverRestore();
    ReleaseFirewallAgent();
    // Posted to the window because PostQuitMessage would reach only this thread's own queue;
    // OnMainMap makes the call on the right thread. Nothing follows it, so the destructor's join
    // is short.
    PostMessageW(m_hWnd, WM_QUIT, 0, 0);
}
