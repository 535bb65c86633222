/*
 * Runs one phone's mirror window from connection to teardown. A Create method builds the session
 * and attaches its streams to the decoders, which feed the picture cache, the audio player and the
 * media cache. The session reports on its own threads, and its notices reach the UI thread as
 * messages that OnFrameMap dispatches. Closing has a fixed order: Teardown ends boxes, menus and
 * jobs, the stop thread waits for the jobs and stops the connections, and then the main window is
 * sent UM_FRAME_STOPPED.
 */
#include "windows/mirror/SDlgFrame.h"

#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/USBServerManager.h"
#include "mirror/ios/AirPlayPlayManager.h"
#include "mirror/ios/UsbQuickTime.h"
#include "platform/soui/controls/STabCtrl.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/DebugOutput.h"
#include "services/BLLUsageStats.h"
#include "ui/ResIndex.h"
#include "ui/controls/SCtrlControlWnd.h"
#include "ui/controls/SCtrlRealWnd.h"
#include "ui/controls/SPaintBoard.h"
#include "ui/dialogs/CModalDlgStack.h"
#include "ui/dialogs/DpiFunctions.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/PaintHistoryDir.h"
#include "windows/mirror/SDlgPaint.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/mirror/SceenRecord.h"
#include "windows/mirror/ScreenPhoto.h"

#include <algorithm>
#include <chrono>

using namespace SOUI;

namespace
{
// Shared by all mirror windows, and atomic because OnLaunchProgress reads it on a connection's
// thread.
std::atomic<int> g_progressPauseMs{300};

// The layout's formats are C formats; the kit's strings are wide, so they are filled in here.
SStringW Fill(SStringW format, const SStringW& text)
{
    // Only the first "%s" is filled in; a format without one comes back unchanged.
    const size_t at = format.find(L"%s");
    if (at != SStringW::npos)
        format.replace(at, 2, text);
    return format;
}

SStringW FillNumber(SStringW format, int number)
{
    const size_t at = format.find(L"%d");
    if (at != SStringW::npos)
        format.replace(at, 2, std::to_wstring(number));
    // As in a C format, "%%" stands for one percent sign: with 80, "(%d%%)" becomes "(80%%)" and
    // then "(80%)". The search goes on past the sign that is kept, so it is not paired again.
    for (size_t pct = format.find(L"%%"); pct != SStringW::npos; pct = format.find(L"%%", pct + 1))
        format.erase(pct, 1);
    return format;
}

// The usage report subtracts the start from its own clock: read the start from that clock.
std::int64_t SteadySeconds()
{
    return CBLLUsageStats::NowSeconds();
}

void CloseIfValid(CTcpSocket* socket)
{
    if (socket && socket->IsValid())
        socket->Close();
}
} // namespace

void SDlgFrame::SetProgressPauseMs(int ms)
{
    // Negative values become 0, which switches the pause off.
    g_progressPauseMs.store(std::max(ms, 0));
}

SDlgFrame::SDlgFrame() : SDlgBaseWnd(UIRES.LAYOUT.XML_FRAMEWND)
{
    // Each decoder feeds two sinks: one for live output and the media cache. The sinks are members
    // handed over by address, so the decoders must not deliver after this window is gone.
    m_videoDecoder.AddFrameSink(&m_videoCache);
    m_videoDecoder.AddFrameSink(m_mediaCache.GetVideoSink());
    m_audioDecoder.AddFrameSink(&m_audioPlayer);
    m_audioDecoder.AddFrameSink(m_mediaCache.GetAudioSink());
    m_ratio = FrameGeometry::AspectRatio(m_videoWidth, m_videoHeight);
    m_mediaCache.Init();
}

SDlgFrame::~SDlgFrame()
{
    // The download thread only posts to this window: it is stopped and waited for.
    StopServerFetch();
    if (m_fetchThread.joinable())
        m_fetchThread.join();
    // The stop thread uses the connection objects: it ends before they go.
    if (m_stopThread && m_stopThread->joinable())
        m_stopThread->join();
    // The pointer is swapped out first, so any later load of m_android finds null instead of an
    // object on its way out.
    if (Android::AndroidPlayManager* android = m_android.exchange(nullptr))
    {
        // Nothing is reported to a window that is going (the Wi-Fi server may hold the object a
        // little longer), and a connection never torn down, still waiting for its phone, is
        // stopped here rather than waited for for ever.
        android->SetServerNotify(nullptr);
        android->Stop();
        android->WaitStop();
        // Only this window's share is dropped, and the object goes with its last holder. That is
        // why it is not deleted like the connections below.
        m_androidShare.reset();
    }
    delete m_airplay.exchange(nullptr);
    delete m_usbServer.exchange(nullptr);
    if (m_paint)
    {
        m_paint->DestroyWindow();
        delete m_paint;
    }
    delete m_quickTime.exchange(nullptr);
    if (!m_paintHistoryDir.empty())
        PaintHistoryDir::RemoveIfEmpty(m_paintHistoryDir);
    // Jobs whose results never came (the window went first): their workers are joined here.
    delete m_recordJob.exchange(nullptr);
    delete m_photoJob.exchange(nullptr);
}

SStringW SDlgFrame::Tr(const wchar_t* text) const
{
    return SUiContext::Get().Tr(text);
}

void SDlgFrame::ForBoth(const wchar_t* name, const std::function<void(SWindow*)>& fn)
{
    // Both toolbars use the same control names, so the search starts at each bar in turn; a search
    // from the root would not reach both. A missing bar or control is skipped.
    for (const wchar_t* bar : {L"tab_normal_right", L"tab_max_right"})
        if (SWindow* parent = Find(bar))
            if (SWindow* w = parent->FindChildByName(name))
                fn(w);
}

// ---- the pages' entry points ----

Android::AndroidPlayManager* SDlgFrame::CreateAndroidSession(const std::wstring& name)
{
    // The name is taken over even when a session exists, so a repeated call changes the device
    // name and returns the same object.
    m_deviceName = name;
    if (Android::AndroidPlayManager* existing = m_android.load())
        return existing;
    m_platform = 0;
    MirrorSetting& setting = CMainDlg::GetInstance()->GetSetting();
    // Held by a shared pointer because the Wi-Fi server may keep the object for a while after this
    // window. m_android is the plain pointer that the other methods and threads load.
    m_androidShare = std::make_shared<Android::AndroidPlayManager>(setting.m_keyboard, m_keyState, m_clipboard);
    Android::AndroidPlayManager* android = m_androidShare.get();
    android->SetServerNotify(this);
    android->VideoStream().AddSink(&m_videoDecoder);
    android->AudioStream().AddSink(&m_audioDecoder);
    android->SetOverTime(MirrorSetting::OverTimeToMs(setting.m_androidOverTime));
    // Published last: whoever loads the pointer finds the notify target, the sinks and the timeout
    // already set.
    m_android.store(android);
    return android;
}

IOS::AirPlayPlayManager* SDlgFrame::CreateIOSSession(const std::wstring& name)
{
    m_deviceName = name;
    if (IOS::AirPlayPlayManager* existing = m_airplay.load())
        return existing;
    // The platform is 0 for an Android session and 1 for both iOS ones, AirPlay and QuickTime.
    m_platform = 1;
    auto* airplay = new IOS::AirPlayPlayManager;
    airplay->SetServerNotify(this);
    airplay->VideoStream().AddSink(&m_videoDecoder);
    airplay->AudioStream().AddSink(&m_audioDecoder);
    m_airplay.store(airplay);
    return airplay;
}

Android::USBServerManager* SDlgFrame::CreateUsbServerManager(const std::wstring& name)
{
    // A USB launch ends in the Android session, which receives the sockets in OnServerResult, so
    // that session must exist before the manager does.
    Android::AndroidPlayManager* android = CreateAndroidSession(name);
    if (Android::USBServerManager* existing = m_usbServer.load())
        return existing;
    // The overlay gets the control message object of this window's own Android session. It is done
    // only when the manager is first created.
    if (auto* overlay = Find<SCtrlControlWnd>(L"ctrl_control"))
        overlay->SetControlMsg(android->ControlStream().GetControlMsg());
    auto* usb = new Android::USBServerManager;
    usb->SetUsbNotify(this);
    m_usbServer.store(usb);
    return usb;
}

IOS::UsbQuickTime* SDlgFrame::CreateQuickTimeSession(const std::wstring& name)
{
    m_deviceName = name;
    if (IOS::UsbQuickTime* existing = m_quickTime.load())
        return existing;
    m_platform = 1;
    auto* quickTime = new IOS::UsbQuickTime;
    quickTime->SetNotify(this, this);
    quickTime->VideoStream().AddSink(&m_videoDecoder);
    quickTime->AudioStream().AddSink(&m_audioDecoder);
    m_quickTime.store(quickTime);
    return quickTime;
}

void SDlgFrame::StartAndroidSession(bool companionApp)
{
    // Stored before Start, because the session may report its start from another thread at once
    // and OnMirrorStarted reads the flag. A companion app session has no control, so the buttons
    // for it are not shown.
    m_controlAvailable.store(!companionApp);
    if (Android::AndroidPlayManager* android = m_android.load())
        android->Start(!companionApp);
}

void SDlgFrame::SetPlayFps(int fps)
{
    // m_play is null until OnInitDialog has found the play window and again after WM_DESTROY; a
    // rate set then is dropped.
    if (m_play)
        m_play->SetFrameRate(fps);
}

void SDlgFrame::Teardown()
{
    // Set before the box is ended: RunBox checks it to refuse new boxes and to end the outer ones
    // as the inner ones return.
    m_tornDown = true;
    StopServerFetch();
    // 8 is the answer RunBox also gives after a teardown. Callers that ask a question must not
    // take it for a yes.
    if (m_msgBox)
        m_msgBox->EndDialog(8);
    // The colour menu ends too, and no menu opens any more: the window goes once they returned.
    if (m_paint)
        m_paint->EndMenus();
    // The jobs' results still arrive and delete them; the stop thread waits for that.
    StopJobs();

    // The window's annotation steps go.
    if (auto* board = dynamic_cast<SPaintBoard*>(m_painter))
        board->ClearHistoryFiles();
    KillTimer(m_hWnd, TIMER_FRAME_TIP);
    KillTimer(m_hWnd, TIMER_RECORD_CLOCK);
    KillTimer(m_hWnd, TIMER_CONNECT_COUNTDOWN);
    // The waiting is done on a thread of its own, since the UI thread must go on handling the
    // jobs' results and the messages that connection threads send and wait for. The check keeps a
    // second Teardown from starting a second thread.
    if (!m_stopThread)
        m_stopThread = std::make_unique<std::thread>([this] { StopThreadProc(); });
    CModalDlgStack::GetInstance().RemoveOwner(m_hWnd);
}

void SDlgFrame::StopThreadProc()
{
    // A result handler clears its job before it is done with the window.
    while (m_photoJob.load() || m_recordJob.load() || m_resultsRunning.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (IOS::AirPlayPlayManager* airplay = m_airplay.load())
    {
        airplay->Stop();
        airplay->WaitStop();
    }
    if (Android::USBServerManager* usb = m_usbServer.load())
        usb->Stop();
    if (Android::AndroidPlayManager* android = m_android.load())
    {
        android->Stop();
        android->WaitStop();
    }
    if (IOS::UsbQuickTime* quickTime = m_quickTime.load())
    {
        quickTime->Stop();
        quickTime->WaitStop();
    }
    // Posted last, when the waits above have returned. If one of this window's loops is still
    // running, DeferStopPastLoops lets the main window put its handling off.
    PostMessageW(m_mainWnd, UM_FRAME_STOPPED, reinterpret_cast<WPARAM>(this), 0);
}

// ---- notifications, on the connection's threads ----

void SDlgFrame::OnVolume(int volume)
{
    // The player takes the volume directly on this thread. A running recording gets it through the
    // message, on the UI thread where the job's result is handled too.
    m_audioPlayer.SetVolume(volume);
    PostMessageW(m_hWnd, UM_FRAME_VOLUME, static_cast<WPARAM>(volume), 0);
}

void SDlgFrame::OnStopped()
{
    // When PostsNotices holds, the calling thread does not wait: the UI thread repeats the steps
    // below under UM_FRAME_NOTICE. Otherwise the sends block until the receiving window has
    // answered, so a change to one path needs the same change in the other.
    if (PostsNotices())
    {
        PostMessageW(m_hWnd, UM_FRAME_NOTICE, NoticeStopped, 0);
        return;
    }
    if (m_play)
        m_play->StopRender();
    // Sent, not posted: the connection's thread goes on only after the main window has handled the
    // stop.
    SendMessageW(m_mainWnd, UM_MIRROR_STOPPED, reinterpret_cast<WPARAM>(this), 0);
}

void SDlgFrame::OnStarted()
{
    if (PostsNotices())
    {
        PostMessageW(m_hWnd, UM_FRAME_NOTICE, NoticeStarted, 0);
        return;
    }
    // A frame left on its failure page neither tells the main window nor shows the picture.
    if (SendMessageW(m_hWnd, UM_MIRROR_STARTED, 0, 0) != 0)
        return;
    PostMessageW(m_mainWnd, UM_MIRROR_STARTED, reinterpret_cast<WPARAM>(this), 0);
    m_audioPlayer.SetVolume(100);
    if (m_play)
        m_play->StartRender(&m_videoCache);
}

void SDlgFrame::StartedOnUi()
{
    // The posted counterpart of OnStarted. Already on the UI thread, it calls OnMirrorStarted
    // directly and gives up in the same way when the result is not 0.
    if (OnMirrorStarted() != 0)
        return;
    PostMessageW(m_mainWnd, UM_MIRROR_STARTED, reinterpret_cast<WPARAM>(this), 0);
    m_audioPlayer.SetVolume(100);
    if (m_play)
        m_play->StartRender(&m_videoCache);
}

void SDlgFrame::OnError(std::wstring text)
{
    // An empty text means an end without an error, so OnFinished can pass its message on
    // unchecked.
    if (text.empty())
        return;
    if (PostsNotices())
    {
        {
            std::lock_guard<std::mutex> lock(m_noticeLock);
            // The message carries only its kind and the text waits in this queue. Each posted
            // NoticeError takes one text from the front, so errors are told in the order they
            // came.
            m_errorNotices.push_back(std::move(text));
        }
        if (!PostMessageW(m_hWnd, UM_FRAME_NOTICE, NoticeError, 0))
        {
            // The window is gone: no message will take the texts.
            std::lock_guard<std::mutex> lock(m_noticeLock);
            m_errorNotices.clear();
        }
        return;
    }
    ErrorOnUi(text);
}

void SDlgFrame::ErrorOnUi(const std::wstring& text)
{
    // The message carries a bare pointer into text. That works only because SendMessageW returns
    // after the receiver is done; a posted message would outlive the string.
    if (!m_closing.load())
        SendMessageW(m_mainWnd, UM_DEVICE_DISCONNECT, reinterpret_cast<WPARAM>(text.c_str()),
                     reinterpret_cast<LPARAM>(this));
    // "msg:app" brings up the failure page for a USB launch even while closing. A QuickTime
    // session shows it for any error text, but not once closing has begun.
    if ((text == L"msg:app" && m_usbServer.load()) || (!m_closing.load() && m_quickTime.load()))
        SendMessageW(m_hWnd, UM_FRAME_STATE, PageFailure, 0);
}

void SDlgFrame::OnLaunchProgress(int percent)
{
    // Sent, so the page shows this step before the pause starts. The sleep then holds up the
    // connection's thread and not the UI.
    SendMessageW(m_hWnd, UM_FRAME_STATE, PageProgress, percent);
    // After the last step the phone streams at once: a pause there would leave its first
    // pictures waiting in the socket, to be shown late or outrun.
    if (const int pause = g_progressPauseMs.load(); pause && percent < 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
}

void SDlgFrame::OnServerResult(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio, const std::wstring& error,
                               std::wstring)
{
    Android::USBServerManager* usb = m_usbServer.load();
    Android::AndroidPlayManager* android = m_android.load();
    // A launch that a restart retired still reports once; its sockets are nobody's.
    if (!usb || !android || !usb->IsCurrentLaunch())
    {
        // Null or invalid sockets are passed over, since a launch may have opened only some of the
        // three.
        for (CTcpSocket* s : {video, control, audio})
            CloseIfValid(s);
        return;
    }
    // Set before the sockets go on: their failure brings the failure page.
    m_serverMissing.store(error == Android::USBServerManager::kErrNoServer);
    // Mind the order: SetSockets takes video, audio, control, while this method receives video,
    // control, audio. All three pointers must be non-null here, also when the launch failed.
    android->SetSockets(*video, *audio, *control);
}

void SDlgFrame::OnUsbProgress(int percent)
{
    OnLaunchProgress(percent);
}

void SDlgFrame::OnFinished(std::wstring message)
{
    OnError(std::move(message));
}

void SDlgFrame::OnUsbMuxdState(bool run)
{
    SendMessageW(m_mainWnd, UM_USBMUXD_SWITCH, run ? 1 : 0, 0);
}

// ---- the window ----

BOOL SDlgFrame::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD dwMsgMapID)
{
    if (dwMsgMapID == 0)
    {
        // Docked windows follow before the message is handled, and the message still takes its
        // normal way afterwards.
        if (uMsg == WM_MOVE || uMsg == WM_SIZE)
            PlaceDockedWindows();
        // A handler may open a box or send messages that come through this window again and change
        // m_msgHandled. The value of the outer message is put back afterwards.
        const BOOL saved = m_msgHandled;
        const bool handled = OnFrameMap(uMsg, wParam, lParam, lResult);
        m_msgHandled = saved;
        if (handled)
            return TRUE;
    }
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

bool SDlgFrame::OnFrameMap(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg)
    {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return true;
    case WM_CLOSE:
        OnClose();
        result = 0;
        return true;
    case WM_TIMER:
        // Only this window's own timers are taken; any other id goes on to the base class.
        if (wParam != TIMER_CONNECT_COUNTDOWN && wParam != TIMER_TOOLBAR_BLINK && wParam != TIMER_FRAME_HINT &&
            wParam != TIMER_RECORD_CLOCK && wParam != TIMER_FRAME_TIP)
            return false;
        OnTimer(wParam);
        result = 0;
        return true;
    case UM_VIDEO_SIZE:
        result = OnVideoSize(static_cast<int>(wParam), static_cast<int>(lParam));
        return true;
    case UM_VIDEO_ROTATION:
        // The rotation travels in lParam and wParam is not read, unlike UM_VIDEO_SIZE, which uses
        // both.
        result = OnVideoRotation(static_cast<int>(lParam));
        return true;
    case UM_MIRROR_STARTED:
        result = OnMirrorStarted();
        return true;
    case UM_FRAME_STATE:
        result = OnFrameState(wParam, lParam);
        return true;
    case UM_PAINT_COMMAND:
        result = OnPaintCommand(wParam);
        return true;
    case WM_DESTROY:
        // The play window draws from this window's picture cache: it stops before the cache goes.
        // It outlives this window, which it owns.
        if (m_play)
            m_play->StopRender();
        // Later calls find null and skip the play window. The case returns false so that the base
        // class still gets WM_DESTROY for its own cleanup.
        m_play = nullptr;
        return false;
    case UM_FRAME_SERVER_FETCH:
        result = OnServerFetch(wParam, lParam);
        return true;
    case UM_FRAME_CLOSE:
        // Closes without a question, as the connect countdown needs, while WM_CLOSE goes through
        // OnClose and may ask.
        Teardown();
        result = 0;
        return true;
    case UM_FRAME_VOLUME:
        if (SceenRecord* job = m_recordJob.load())
            job->Manager().SetVolume(static_cast<int>(wParam));
        result = 0;
        return true;
    case UM_RECORD_RESULT:
        result = OnRecordResult();
        return true;
    case UM_PHOTO_RESULT:
        result = OnPhotoResult();
        return true;
    case UM_BAD_OUTPUT_DIR:
        result = OnBadOutputDir();
        return true;
    case UM_FRAME_NOTICE:
        switch (wParam)
        {
        case NoticeStarted:
            StartedOnUi();
            break;
        case NoticeStopped:
            if (m_play)
                m_play->StopRender();
            SendMessageW(m_mainWnd, UM_MIRROR_STOPPED, reinterpret_cast<WPARAM>(this), 0);
            break;
        case NoticeError:
        {
            std::wstring text;
            {
                std::lock_guard<std::mutex> lock(m_noticeLock);
                // The queue can be empty, because OnError clears it when a post fails. The break
                // leaves the inner switch, and the message still counts as handled.
                if (m_errorNotices.empty())
                    break;
                text = std::move(m_errorNotices.front());
                m_errorNotices.pop_front();
            }
            // Called after the lock is released: it sends messages and may take long, and a
            // connection's thread adding the next error must not wait for that.
            ErrorOnUi(text);
            break;
        }
        default:
            break;
        }
        result = 0;
        return true;
    default:
        return OnControlsMap(msg, wParam, lParam, result);
    }
}

BOOL SDlgFrame::OnInitDialog()
{
    // 1. The play window comes with "real_phone" when it is first shown.
    m_realPhone = Find<SCtrlRealWnd>(L"real_phone");
    if (m_realPhone)
    {
        m_realPhone->SetVisible(TRUE);
        // CSouiRealWndHandler::OnRealWndCreate fills the user data. If showing the control did not
        // bring a window, one is asked for here; without a registered play window m_play stays
        // null, and its users check for that.
        if (!m_realPhone->GetUserData())
            m_realPhone->GetRealHwnd(TRUE);
        m_play = reinterpret_cast<SDlgPlayWnd*>(m_realPhone->GetUserData());
        // Shown after the layout ran: placed now, so the play window is not left at 0 x 0.
        GetRoot()->UpdateLayout();
    }
    // 2. The controls and the main window.
    m_wndVideo = Find(L"wnd_video");
    // These lookups give null when the layout lacks the control, so the code that uses them tests
    // the pointers first.
    m_wndTop = Find(L"wnd_top");
    m_wndRight = Find(L"wnd_right");
    m_wndFrame = Find(L"wnd_frame");
    m_wndNormal = Find(L"wnd_normal");
    m_tabMaxRight = Find<STabCtrl>(L"tab_max_right");
    m_tabNormalRight = Find<STabCtrl>(L"tab_normal_right");
    m_tabMaxBottom = Find<STabCtrl>(L"tab_max_bottom");
    m_tabCheck = Find<STabCtrl>(L"tab_check");
    // Index 0 is the button of tab_normal_right and index 1 that of tab_max_right. The pair
    // m_checkFixed below is laid out the same way.
    if (m_tabNormalRight)
        m_btnScreenRecord[0] = m_tabNormalRight->FindChildByName(L"btn_screenrecord");
    if (m_tabMaxRight)
        m_btnScreenRecord[1] = m_tabMaxRight->FindChildByName(L"btn_screenrecord");
    m_btnMaxShow = Find(L"btn_max_show");
    m_ctrlControl = Find(L"ctrl_control");
    m_painter = Find(L"painter");
    m_wndShowSuccess = Find(L"wnd_showsucces");
    m_main = CMainDlg::GetInstance();
    m_mainWnd = m_main ? m_main->m_hWnd : nullptr;

    // 3.
    SetWindowLongPtrW(m_hWnd, GWL_STYLE,
                      GetWindowLongPtrW(m_hWnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_MAXIMIZEBOX));
    m_initialised = true;
    m_hintTicks = 0;

    // 4. Before the first picture the two Android-only buttons are hidden.
    if (m_tabNormalRight)
        m_checkFixed[0] = m_tabNormalRight->FindChildByName(L"check_fixed");
    if (m_tabMaxRight)
        m_checkFixed[1] = m_tabMaxRight->FindChildByName(L"check_fixed");
    m_barStart = 0;
    SWindow* column = m_tabNormalRight ? m_tabNormalRight->FindChildByName(L"wnd_button") : nullptr;
    m_barEnd = ToolbarFullEnd(); // the buttons shown before the first picture

    // 5.
    m_paint = new SDlgPaint(this);
    // The paint window's menus run loops of their own. When they end, this handler lets a stop
    // that was put off go ahead.
    m_paint->SetLoopsEndedHandler([this] { OnLoopReturned(); });
    if (m_paint->Create(m_hWnd))
        SendMessageW(m_paint->m_hWnd, WM_INITDIALOG, 0, 0);
    // 6. Each mirror window keeps its steps in a folder of its own, so no window overwrites or
    // deletes another's.
    if (auto* board = dynamic_cast<SPaintBoard*>(m_painter))
    {
        m_paintHistoryDir = PaintHistoryDir::Next();
        // The folder must be set before the first step is saved, or that step would not land in
        // this window's own folder.
        board->SetHistoryDir(m_paintHistoryDir);
        board->SaveHistoryStep();
    }

    m_audioPlayer.SetNoticeWindow(m_hWnd);
    // 7.
    if (m_main)
        m_fullRender = m_main->GetSetting().m_fullrender;
    // 8. No window transitions to switch off here.
    // 9.
    CModalDlgStack::GetInstance().AddOwner(m_hWnd, false);
    // 10.
    if (column)
    {
        EventArgs size(column, EVT_SIZE);
        column->FireEvent(size);
    }
    // 11.
    m_wndMoveTip = Find(L"wnd_movetip");
    m_imgMoveTip = Find(L"img_movetip");
    // 12. The English layout.
    auto set = [this](const wchar_t* name, const wchar_t* attr, const wchar_t* value)
    {
        if (SWindow* w = Find(name))
            w->SetAttribute(attr, value);
    };
    set(L"wnd_showsucces", L"size", L"268,54");
    set(L"name_img_appaccess", L"skin", L"img_appaccess_en");
    set(L"name_centerhelp", L"pos", L"|0,[3");
    set(L"name_centerhelp", L"offset", L"-0.5,0");
    set(L"wnd_showusb", L"size", L"263, 200");

    // Subscribed at the root, where the events of the controls below bubble up, so the buttons
    // need no subscriptions of their own.
    GetRoot()->subscribeEvent(EVT_CMD, Subscriber(&SDlgFrame::HandleEvent, this));
    for (int id : {EVT_SIZE, EVT_STATECHANGED, EVT_SCROLL})
        GetRoot()->subscribeEvent(id, Subscriber(&SDlgFrame::OnBarEvent, this));
    if (SWindow* showPath = Find(L"wnd_showpath"))
        showPath->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&SDlgFrame::OnShowPathDown, this));
    return TRUE;
}

bool SDlgFrame::HandleEvent(EventArgs* e)
{
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    if (!sender || e->id != EVT_CMD)
        return false;
    // Buttons are told apart by name alone. Those of the same name in both toolbars share a
    // handler, which gets the sender where it matters which one was pressed.
    const SStringW name = sender->GetName();
    if (name == L"btn_close")
        OnClose();
    else if (name == L"btn_access")
    {
        // Once closing, the connection's stop may hold the lock an accept waits for, while it
        // waits for this thread itself.
        if (!m_closing.load())
            OnAcceptConnect();
    }
    else if (name == L"btn_get_server")
        OnGetServer();
    else if (name == L"btn_quicktimetipok")
        OnQuickTimeTipOk();
    else if (name == L"wnd_iknow")
        OnIKnow();
    else if (name == L"btn_draw")
        OnDraw(sender);
    else if (name == L"btn_draw_paint")
        OnDrawPaint(sender);
    else if (name == L"btn_screenrecord")
        OnScreenRecord(sender);
    else if (name == L"btn_screenshot")
        OnScreenshot(sender);
    else if (!OnControlsCommand(sender))
        return false;
    // A handled command goes no further up. Unknown names returned false above and keep bubbling.
    e->bubbleUp = false;
    return true;
}

void SDlgFrame::OnTimer(UINT_PTR id)
{
    if (id == TIMER_CONNECT_COUNTDOWN)
    {
        // One tick a second. From 2 the text shows 1, then 0, and at 0 the close is posted, so
        // Teardown runs after this timer handler has returned.
        --m_countdown;
        if (SWindow* cancel = Find(L"txt_cancel"))
            cancel->SetWindowText(FillNumber(Tr(L"取消(%ds)"), m_countdown));
        if (m_countdown < 1)
        {
            KillTimer(m_hWnd, TIMER_CONNECT_COUNTDOWN);
            PostMessageW(m_hWnd, UM_FRAME_CLOSE, 0, 0);
        }
    }
    else if (id == TIMER_TOOLBAR_BLINK)
        BlinkStep();
    else if (id == TIMER_FRAME_HINT)
        HintTick();
    else if (id == TIMER_RECORD_CLOCK)
        OnRecordClock();
    else if (id == TIMER_FRAME_TIP && m_wndShowSuccess)
        m_wndShowSuccess->SetVisible(FALSE);
}

LRESULT SDlgFrame::OnFrameState(WPARAM page, LPARAM percent)
{
    // The page value is used directly as the tab index, so the Page constants must keep the order
    // of the tabs in the layout.
    if (m_tabCheck)
        m_tabCheck->SetCurSel(static_cast<int>(page));
    if (page == PageMirror || page == PageRequest)
    {
        SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (page == PageRequest)
        {
            if (SWindow* name = Find(L"edit_devicename"))
                name->SetWindowText(
                    Fill(Tr(L"[设备：%s]  请求" /* a no-break space after "]" */), m_deviceName));
            // Runs until OnAcceptConnect stops it or the count runs out and the window closes.
            SetTimer(m_hWnd, TIMER_CONNECT_COUNTDOWN, 1000, nullptr);
        }
        else
        {
            // The picture is composed into this window: the title the user sees is this one's.
            SetWindowTextW(m_hWnd, m_deviceName.c_str());
        }
    }
    else if (page == PageProgress)
    {
        if (SWindow* progress = Find(L"txt_connectnum"))
            progress->SetWindowText(FillNumber(Tr(L"设备连接中...(%d%%)"), static_cast<int>(percent)));
    }
    else if (page == PageFailure)
        ShowFailureReason();
    return 0;
}

SStringW SDlgFrame::ServerMissingText() const
{
    // An empty text means that the server is not what is missing, and ShowFailureReason relies on
    // that. The flag counts only for a USB launch and is set in OnServerResult.
    if (!m_usbServer.load() || !m_serverMissing.load())
        return SStringW();
    return Fill(Tr(L"未找到手机端投屏服务(scrcpy-server 2.7)。请点击下方按钮下载，或将发布文件scrcpy-server-v2.7放到%s，然后重新连接"),
                Android::USBServerManager::UserServerFolder());
}

void SDlgFrame::ShowFailureReason()
{
    // Nothing was asked of the phone when its server is missing: the page says where it goes
    // and offers its download, without the picture of the phone's question.
    const SStringW missing = ServerMissingText();
    const bool serverMissing = !missing.empty();
    if (SWindow* picture = Find(L"name_img_appaccess"))
        picture->SetVisible(serverMissing ? FALSE : TRUE);
    if (SWindow* button = Find(L"btn_get_server"))
    {
        button->SetVisible(serverMissing ? TRUE : FALSE);
        // Disabled while a download is running, so that a second one cannot be started from the
        // button.
        button->EnableWindow(m_fetch ? FALSE : TRUE);
    }
    SWindow* hint = Find(L"txt_failure_hint");
    if (!hint)
        return;
    if (serverMissing)
    {
        // During a download the hint is left as it is, so coming back to this page does not
        // overwrite what it shows about the download.
        if (!m_fetch)
            hint->SetWindowText(missing);
    }
    else
        hint->SetWindowText(Tr(L"请在手机上允许投屏后重新连接"));
}

void SDlgFrame::OnAcceptConnect()
{
    // Stopped first: a countdown still running would close the window although the request was
    // accepted.
    KillTimer(m_hWnd, TIMER_CONNECT_COUNTDOWN);
    SendMessageW(m_hWnd, UM_FRAME_STATE, PageProgress, 80);
    if (Android::AndroidPlayManager* android = m_android.load())
        android->AcceptConnect();
}

LRESULT SDlgFrame::OnMirrorStarted()
{
    // 1.
    if (m_tabCheck && m_tabCheck->GetCurSel() == PageFailure)
        return 1;
    // 2.
    m_started.store(true);
    // The counters start afresh with each mirroring, and the start time comes from the same clock
    // that the usage report later reads.
    m_usage = FrameUsageCounters{};
    m_usage.startTime = SteadySeconds();
    // 3.
    OnFrameState(PageMirror, 0);
    // 4.
    if (SWindow* hide = Find(L"wnd_normal_hide"))
        hide->SetVisible(TRUE);
    // 5.
    if (m_tabNormalRight)
        for (const wchar_t* name :
             {L"btn_max", L"btn_rotate", L"btn_screenshot", L"btn_screenrecord", L"btn_draw"})
            if (SWindow* w = m_tabNormalRight->FindChildByName(name))
                w->SetVisible(TRUE);
    if (m_tabMaxRight)
        for (const wchar_t* name :
             {L"btn_restore", L"btn_rotate", L"btn_screenshot", L"btn_screenrecord", L"btn_draw"})
            if (SWindow* w = m_tabMaxRight->FindChildByName(name))
                w->SetVisible(TRUE);
    // 6.
    SWindow* column = m_tabNormalRight ? m_tabNormalRight->FindChildByName(L"wnd_button") : nullptr;
    // Set by StartAndroidSession: without control over the phone, the reverse control and
    // screen-off buttons are not shown here.
    if (m_controlAvailable.load())
    {
        ForBoth(L"btn_accused", [](SWindow* w) { w->SetVisible(TRUE); });
        ForBoth(L"btn_screenoff", [](SWindow* w) { w->SetVisible(TRUE); });
        // With the setting on, the button is fired as if clicked, so the first mirroring takes the
        // same path as a user's click.
        if (m_main && m_main->GetSetting().m_adbcontrol && m_tabNormalRight)
            if (SWindow* accused = m_tabNormalRight->FindChildByName(L"btn_accused"))
                accused->FireCommand();
    }
    // Measured again only now, after the buttons above were shown, since the full length of the
    // bar depends on which of them are visible.
    m_barEnd = ToolbarFullEnd();
    // 7.
    for (STabCtrl* bar : {m_tabNormalRight, m_tabMaxRight})
        if (bar)
            if (bar->FindChildByName(L"wnd_button"))
                bar->UpdateLayout(); // the column's new height, and the view around it
    // 8.
    ShowWindow(m_hWnd, SW_HIDE);
    // The style is changed while the window is hidden: by Win32 rules, a taskbar entry follows
    // WS_EX_APPWINDOW only when the window is shown anew.
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE,
                      GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    ShowWindow(m_hWnd, SW_SHOW);
    // 9.
    if (column)
    {
        EventArgs size(column, EVT_SIZE);
        column->FireEvent(size);
    }
    // 10.
    if (m_quickTime.load() && m_main && !m_main->GetSetting().m_quicktimeclose)
        if (SWindow* tip = Find(L"wnd_showusb"))
            tip->SetVisible(TRUE);
    // 11.
    if (m_main && m_main->GetSetting().m_knowtip < 3)
    {
        // The count is kept in the settings, so from 0 the tip comes up for three mirrorings and
        // not after that.
        ++m_main->GetSetting().m_knowtip;
        for (const wchar_t* name : {L"img_movetip", L"wnd_movetip", L"wnd_hide"})
            if (SWindow* w = Find(name))
                w->SetVisible(TRUE);
        SetTimer(m_hWnd, TIMER_TOOLBAR_BLINK, 300, nullptr);
    }
    return 0;
}

void SDlgFrame::OnQuickTimeTipOk()
{
    if (SWindow* tip = Find(L"wnd_showusb"))
        tip->SetVisible(FALSE);
    // Only OK stores the tick. OnMirrorStarted reads it at the next QuickTime start and leaves the
    // tip hidden when it is set.
    if (SWindow* check = Find(L"check_quicktimetip"); check && m_main)
        m_main->GetSetting().m_quicktimeclose = check->IsChecked() != FALSE;
}

void SDlgFrame::OnIKnow()
{
    for (const wchar_t* name : {L"img_movetip", L"wnd_movetip"})
        if (SWindow* w = Find(name))
            w->SetVisible(FALSE);
    KillTimer(m_hWnd, TIMER_TOOLBAR_BLINK);
    // 5 is an odd step in the colouring half of the cycle, so this one BlinkStep paints the bar
    // white. Otherwise it could stay pink, as the timer is already stopped.
    m_blink = 5;
    BlinkStep();
    if (SWindow* hide = Find(L"wnd_hide"))
        hide->SetVisible(FALSE);
}

void SDlgFrame::BlinkStep()
{
    // A cycle has eight steps: 0 to 3 change nothing, 4 and 6 paint pink, 5 and 7 white. At 300 ms
    // a step, that is two blinks every 2.4 seconds.
    const int step = m_blink % 8;
    if (step >= 4)
    {
        const wchar_t* colour = (m_blink % 2 == 0) ? L"#FEE2DF" : L"#FFFFFF";
        for (const wchar_t* name : {L"wnd_normal_hide", L"wnd_right", L"wnd_button", L"cap_moveright"})
            if (SWindow* w = Find(name))
                w->SetAttribute(L"colorBkgnd", colour);
    }
    ++m_blink;
}

void SDlgFrame::OnClose()
{
    m_closing.store(true);
    KillTimer(m_hWnd, TIMER_FRAME_HINT);
    if (!IsWindowEnabled(m_hWnd))
        return;
    if (m_started.load())
    {
        SDlgTipChina box(Tr(L"提示"), Tr(L"确认"), Tr(L"取消"));
        box.AddText(Tr(L"确定结束投屏？"));
        // Only 1, the confirming button, goes on. When a teardown ended the box the answer is 8,
        // and returning here keeps Teardown from running a second time.
        if (RunBox(box) != 1)
            return;
    }
    Teardown();
}

bool SDlgFrame::InNestedLoop() const
{
    // Counts this window's own loops and those of the paint window: while either runs, code of
    // this window is still on the stack and the object must not be deleted.
    return m_nestedLoops > 0 || (m_paint && m_paint->InNestedLoop());
}

void SDlgFrame::LeaveNestedLoop()
{
    // The count has to fall first, because OnLoopReturned asks InNestedLoop and would otherwise
    // still see this loop.
    --m_nestedLoops;
    OnLoopReturned();
}

bool SDlgFrame::DeferStopPastLoops()
{
    if (!InNestedLoop())
        return false;
    // True tells the caller to leave the stop alone for now. OnLoopReturned posts UM_FRAME_STOPPED
    // again once the last loop has ended.
    m_stopDeferred = true;
    return true;
}

void SDlgFrame::OnLoopReturned()
{
    // Told once, not polled: the main window handles the stop when nothing of this window's is
    // left on the stack.
    if (!m_stopDeferred || InNestedLoop())
        return;
    // Cleared before posting, so the message is sent again once for each deferral.
    m_stopDeferred = false;
    PostMessageW(m_mainWnd, UM_FRAME_STOPPED, reinterpret_cast<WPARAM>(this), 0);
}

int SDlgFrame::RunBox(SDlgTipChina& box)
{
    // After a teardown no box opens any more, as it would hold up the window's end. The caller
    // gets the answer of an ended box.
    if (m_tornDown)
        return 8;
    // Boxes can nest, and m_msgBox names the innermost. With B open over A, Teardown ends B; this
    // method then restores A and ends it too, and so on outwards.
    SDlgTipChina* outer = m_msgBox;
    m_msgBox = &box;
    ++m_nestedLoops;
    const int answer = box.DoModal(m_hWnd);
    --m_nestedLoops;
    m_msgBox = outer;
    // A teardown while an inner box ran ended only that one.
    if (outer && m_tornDown)
        outer->EndDialog(8);
    // A failure held while a box was open is told now: before a stop deferred past the loops.
    if (!outer && !m_heldFailure.empty())
    {
        // Emptied before the box opens, so a failure held meanwhile starts a new list. A list that
        // is not empty must have three texts, as all three are read.
        const std::vector<std::wstring> held = std::move(m_heldFailure);
        m_heldFailure.clear();
        ShowErrorBox(held[0], held[1], held[2]);
    }
    // Comes last, since it may let the deferred stop go, and nothing of this window should still
    // be waiting to open by then.
    OnLoopReturned();
    return answer;
}

// ---- the picture ----

FrameGeometry::Size SDlgFrame::ExtraSize() const
{
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    const int right = m_wndRight ? m_wndRight->GetWindowRect().Width() : 0;
    const int frameW = m_wndFrame ? m_wndFrame->GetWindowRect().Width() : 0;
    const int frameH = m_wndFrame ? m_wndFrame->GetWindowRect().Height() : 0;
    // What surrounds the picture: the right column plus whatever the window has beyond the frame.
    // A 500 x 900 window with a 480 x 880 frame and a 60 wide column gives 80 x 20.
    return {right + (window.right - window.left) - frameW, (window.bottom - window.top) - frameH};
}

FrameGeometry::Size SDlgFrame::FitToWorkArea(int w, int h, FrameGeometry::Size extra)
{
    MONITORINFO mi{};
    // GetMonitorInfoW needs the structure's size filled in before the call.
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi);
    const FrameGeometry::Size work{mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
    int scale = GetWindowDpiPercent(m_hWnd);
    // A percentage of 0 or less would drop the minimum picture height to nothing, so 100 stands
    // in.
    if (scale <= 0)
        scale = 100;
    return FrameGeometry::FitToWorkArea(work, m_ratio, w, h, extra, scale);
}

LRESULT SDlgFrame::OnVideoSize(int width, int height)
{
    if (width == m_videoWidth && height == m_videoHeight)
        return 0;
    m_videoWidth = width;
    m_videoHeight = height;
    // Kept up to date even when wnd_normal is hidden and the method returns below, so that a later
    // fit uses the ratio of the current picture.
    m_ratio = FrameGeometry::AspectRatio(width, height);
    if (!m_wndNormal || !m_wndNormal->IsVisible())
        return 0;
    const FrameGeometry::Size extra = ExtraSize();
    const CRect phone = m_realPhone ? m_realPhone->GetWindowRect() : CRect();
    // The short side survives a turn: a 462 x 1000 view whose picture becomes 13:6 asks for 1001 x
    // 462, which is then fitted to the work area.
    const int shortSide = std::min(phone.Width(), phone.Height());
    const FrameGeometry::Size picture = FrameGeometry::KeepShortSide(shortSide, m_ratio);
    const FrameGeometry::Size size = FitToWorkArea(picture.cx, picture.cy, extra);
    RECT old{};
    GetWindowRect(m_hWnd, &old);
    // The right and top edges stay where they are and the left one moves: with the right edge at
    // 700, a new width of 500 puts the left at 200.
    SetWindowPos(m_hWnd, nullptr, old.right - size.cx, old.top, size.cx, size.cy, SWP_NOZORDER);
    // Only the first size change in the normal view centres the window over the main one. Later
    // ones leave it where the user has put it.
    if (!m_sizeDone)
    {
        m_sizeDone = true;
        RECT main{};
        if (m_mainWnd && GetWindowRect(m_mainWnd, &main))
        {
            const int x = main.left + ((main.right - main.left) - size.cx) / 2;
            const int y = main.top + ((main.bottom - main.top) - size.cy) / 2;
            SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        }
    }
    return 0;
}

LRESULT SDlgFrame::OnVideoRotation(int rotation)
{
    CRect display;
    RECT client{};
    if (m_play)
    {
        display = m_play->GetDisplayRect();
        GetClientRect(m_play->m_hWnd, &client);
    }
    auto* overlay = dynamic_cast<SCtrlControlWnd*>(m_ctrlControl);
    if (overlay)
        overlay->SetRotation(rotation);
    const bool wide = display.Width() > display.Height();
    const bool odd = (rotation % 2) != 0;
    // Rotation counts quarter turns. A tall view at 0 gives 90 degrees, a wide one at 1 gives 180,
    // and a wide one at 3 wraps round to 0. PaintLayer::AnnotationAngle holds the same formula, so
    // change both together.
    const int angle = (((wide && odd) || (!wide && !odd)) ? rotation + 1 : rotation) % 4 * 90;
    if (auto* board = dynamic_cast<SPaintBoard*>(m_painter))
        board->SetRotation(angle);
    // Replaced only after the angle was worked out, which depends on the shape of the picture
    // itself and not on that of the whole client area.
    if (m_fullRender)
        display = CRect(client);
    const bool normal = m_wndNormal && m_wndNormal->IsVisible();
    auto pos = [](const CRect& r)
    {
        return std::to_wstring(r.left) + L"px," + std::to_wstring(r.top) + L"px," + std::to_wstring(r.right) +
               L"px," + std::to_wstring(r.bottom) + L"px";
    };
    if (m_painter)
    {
        CRect board = display;
        // In the normal view the board is one pixel smaller on each side than the picture.
        if (normal)
            board = CRect(display.left + 1, display.top + 1, display.right - 1, display.bottom - 1);
        m_painter->SetAttribute(L"pos", pos(board));
    }
    if (m_ctrlControl)
        m_ctrlControl->SetAttribute(L"pos", pos(display));
    if (overlay)
    {
        // An odd number of quarter turns swaps the sides: a 1080 x 2340 picture at rotation 1 is
        // given to the overlay as 2340 x 1080.
        if (odd)
            overlay->SetDeviceSize(display, m_videoHeight, m_videoWidth);
        else
            overlay->SetDeviceSize(display, m_videoWidth, m_videoHeight);
    }
    // The overlay must lie over the new picture before the next input arrives.
    if (SWindow* parent = m_ctrlControl ? m_ctrlControl->GetParent() : nullptr)
        parent->UpdateLayout();
    if (m_wndNormal)
        m_wndNormal->Invalidate();
    return 0;
}

void SDlgFrame::OnRotate()
{
    if (m_play)
        m_play->Rotate();
}

void SDlgFrame::OnReverseControl()
{
    // Drawing and control exclude each other here: a checked draw button is fired to switch
    // drawing off first.
    if (m_tabNormalRight)
        if (SWindow* draw = m_tabNormalRight->FindChildByName(L"btn_draw"); draw && draw->IsChecked())
            draw->FireCommand();
    SWindow* accused = m_tabNormalRight ? m_tabNormalRight->FindChildByName(L"btn_accused") : nullptr;
    // The state before the click, read from the normal toolbar for both bars. When it is true,
    // control is being switched off: the text offers it again and the overlay is hidden.
    const bool on = accused && accused->IsChecked();
    const SStringW text = Tr(on ? L"反控手机" : L"取消反控");
    ForBoth(L"btn_accused",
            [&](SWindow* w)
            {
                w->SetWindowText(text);
                w->SetAttribute(L"tip", text);
                w->SetCheck(on ? FALSE : TRUE);
            });
    if (m_ctrlControl)
        m_ctrlControl->SetVisible(on ? FALSE : TRUE);
    // Only switching control on is counted for the usage report.
    if (!on)
        ++m_usage.recriminat;
}
