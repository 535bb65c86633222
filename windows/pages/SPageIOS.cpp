/*
 * Runs the AirPlay side: it gets the Bonjour service going, starts the receiver and opens a mirror
 * window for each phone it lets in. StartServer first asks CheckBonjour; if the service is not up,
 * the setup agent can be launched and a timer polls until OnTimer can start the page again. The
 * receiver itself starts on a worker, which posts its result as UM_AIRPLAY_STARTED. The connection
 * callbacks may come on library threads, so the admitted phones are kept under their own lock and
 * windows are created by a message to the main window. On exit Stop asks and IsStopped is polled.
 */
#include "windows/pages/SPageIOS.h"

#include "platform/soui/res/SUiContext.h"
#include "platform/win/DebugOutput.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "utility/PrepAgentLauncher.h"
#include "utility/ProcessEx.h"
#include "utility/ServiceInfo.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/pages/DeviceItem.h"
#include "windows/pages/PageUsageReports.h"

using namespace SOUI;

namespace
{
// Polls without blocking.
bool Ready(const std::future<void>& task)
{
    return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}
} // namespace

SPageIOS::SPageIOS() = default;

SPageIOS::~SPageIOS()
{
    // Set first, so that a connection arriving during the destruction opens no window.
    m_stopping = true;
    // No library thread reaches this page from here on.
    m_receiver.SetConnectNotify(nullptr);
    // A setup agent that still runs is ended with the page.
    if (m_agent)
    {
        m_agent->Terminate();
        m_agent.reset();
    }
}

// The prefix counts towards kNameChars but the dots do not, so a shortened name can be three
// characters longer than the limit. A name that fits is only prefixed: "PC" gives "[Qv]PC".
std::string SPageIOS::MakeReceiverName(const std::string& computerName)
{
    const std::string name = "[Qv]" + computerName;
    const std::string cut = Utf8Truncate(name, kNameChars);
    return cut.size() < name.size() ? cut + "..." : name;
}

// Keeps 0 and -1, which have texts of their own, and folds the rest into 1: both 5 and -7 become
// 1.
int SPageIOS::NormaliseStartResult(int result)
{
    return result == 0 || result == -1 ? result : 1;
}

// The returned text is a constant, so nobody has to free it. Success gives an empty string, which
// OnAirPlayStarted does not show.
const wchar_t* SPageIOS::StartResultText(int result)
{
    switch (result)
    {
    case 0:
        return L"";
    case -1:
        return L"Bonjour服务异常,请修复";
    default:
        return L"未知错误";
    }
}

void SPageIOS::OnInit(SWindow* root)
{
    CPageHandlerBase::OnInit(root);
    m_main = CMainDlg::GetInstance();
    // Registered only after m_main is set, because the callbacks use the main window.
    m_receiver.SetConnectNotify(this);
    // The steps stay for a real library; under them the page says that no real iPhone finds
    // this one.
    if (!IOS::AirPlayServerManager::ReachesRealIPhones())
        if (SWindow* note = FindOnMain(L"txt_ios_simulated"))
            note->SetVisible(TRUE);
}

SWindow* SPageIOS::FindOnMain(const wchar_t* name)
{
    return m_main && m_main->GetRoot() ? m_main->GetRoot()->FindChildByName(name) : nullptr;
}

// The title and button are translated here, while the text must arrive translated. Callers take 1
// as the primary button.
int SPageIOS::Box(const wchar_t* title, const wchar_t* primary, const SStringW& text, bool overTopOwner)
{
    SDlgTipChina box(Tr(title), Tr(primary), SStringW());
    box.AddText(text);
    return overTopOwner ? box.DoModalAuto() : box.DoModal(nullptr);
}

// Returns 0 only when the service is running. Otherwise it offers to install or start it and still
// returns an error; if the user agrees, the poll set up here carries on from there.
int SPageIOS::CheckBonjour()
{
    if (m_agent)
    {
        DWORD code = 0;
        // Only asks whether the agent has ended. While one runs no second one is started; a
        // finished one is dropped and the service is looked at afresh.
        if (!m_agent->Wait(false, &code))
        {
            Box(L"错误", L"确认", Tr(L"Bonjour服务支持启动组件正在运行"), false);
            return CProcessEx::kErrFailed;
        }
        m_agent.reset();
    }
    ServiceInfo info;
    // A service that cannot be queried is treated as not installed.
    if (QueryServiceInfo(kBonjourService, info) != 0)
    {
        if (Box(L"错误", L"安装服务", Tr(L"苹果投屏需要Bonjour服务支持,请进行Bonjour服务的安装"), false) == 1)
        {
            SetTimer(m_main->m_hWnd, TIMER_BONJOUR_POLL, 1000, nullptr);
            RunBonjourHelper(false);
        }
        return CProcessEx::kErrFailed;
    }
    if (info.state == static_cast<int>(SERVICE_RUNNING))
    {
        // Ends a poll that an earlier attempt may have left running.
        KillTimer(m_main->m_hWnd, TIMER_BONJOUR_POLL);
        return 0;
    }
    if (Box(L"提示", L"启动服务", Tr(L"检测到Bonjour服务处于关闭状态,苹果投屏需要Bonjour服务支持"), true) == 1)
    {
        SetTimer(m_main->m_hWnd, TIMER_BONJOUR_POLL, 1000, nullptr);
        RunBonjourHelper(true);
    }
    return CProcessEx::kErrFailed;
}

// Replaces the previous agent, so callers must have made sure that none is still at work, as
// CheckBonjour does.
void SPageIOS::RunBonjourHelper(bool start)
{
    m_agent = std::make_unique<CProcessEx>();
    // The number of polls the agent may outlive the start of the service before OnTimer ends it.
    m_agentGrace = kAgentGraceTicks;
    // Remembered for the failure text, which differs between a failed installation and a failed
    // start.
    m_agentInstalls = !start;
    // The start is not checked: the poll sees the service come up, or not.
    CPrepAgentLauncher::Start(*m_agent, start ? L"1" : L"0", {{L"name", kBonjourService}});
}

// Returns false only for timers that are not its own, so that other handlers get them. Each tick
// of its own either keeps waiting or, once the service is up and the agent gone, starts the page.
bool SPageIOS::OnTimer(UINT_PTR id)
{
    if (id != TIMER_BONJOUR_POLL)
        return false;
    ServiceInfo info;
    if (QueryServiceInfo(kBonjourService, info) != 0 || info.state != static_cast<int>(SERVICE_RUNNING))
    {
        OnAgentWithoutService();
        return true;
    }
    if (m_agent)
    {
        // The service may run before its installer has finished: let the agent end by itself,
        // and end it only when it stays on long after.
        DWORD code = 0;
        if (!m_agent->Wait(false, &code))
        {
            // Counted down once a tick: a grace of 3 would let two ticks pass and end the agent on
            // the third.
            if (--m_agentGrace > 0)
                return true;
            OutputDebugStringA("Err:the Bonjour setup agent did not end after the service came up; ended\n");
            m_agent->Terminate();
            // Waits for the ended process to be really gone before its object is released.
            m_agent->Wait(true, &code);
        }
        m_agent.reset();
    }
    // Stopped before the page is started, since each further tick would start it once more.
    KillTimer(m_main->m_hWnd, TIMER_BONJOUR_POLL);
    m_main->StartAirPlayPage();
    return true;
}

void SPageIOS::OnAgentWithoutService()
{
    // After a successful run the agent is released but the poll goes on; later ticks then leave at
    // the null test until the service is up.
    DWORD code = 0;
    // A run that still goes, or one that did its part, leaves the poll waiting for the service.
    if (!m_agent || !m_agent->Wait(false, &code))
        return;
    m_agent.reset();
    if (code == 0)
        return;
    // A failed run never brings the service: stop asking and say what the user can do.
    KillTimer(m_main->m_hWnd, TIMER_BONJOUR_POLL);
    Box(L"错误", L"确认",
        Tr(m_agentInstalls ? L"Bonjour服务安装失败,请安装avahi-daemon后点击重新启动" : L"Bonjour服务启动失败,请启动avahi-daemon后点击重新启动"),
        false);
}

// A result of 0 means only that a start is on its way; how it went comes later through
// OnAirPlayStarted. Any other result comes from CheckBonjour, and nothing has been started.
int SPageIOS::StartServer()
{
    if (const int result = CheckBonjour())
        return result;
    if (SWindow* tip = FindOnMain(L"txt_loadtip"))
        tip->SetWindowText(Tr(L"投屏服务启动中"));
    if (SWindow* loading = FindOnMain(L"do_loading"))
        loading->SetVisible(TRUE);
    std::string computer;
    if (SWindow* text = FindOnMain(L"text_devicename"))
        computer = WideToUtf8(std::wstring(text->GetWindowText().c_str()));
    m_name = MakeReceiverName(computer);
    ChangeResolution();
    std::lock_guard<std::mutex> guard(m_startsLock);
    // Ended starts go; one still running stays until it has returned.
    for (auto it = m_starts.begin(); it != m_starts.end();)
        it = Ready(*it) ? m_starts.erase(it) : std::next(it);
    // Name and size are copied into the task, so the UI thread may change the members while the
    // worker runs.
    m_starts.push_back(std::async(std::launch::async, [this, name = m_name, w = m_width, h = m_height]
                                  { StartServerThreadProc(name, w, h); }));
    return 0;
}

// Runs on a worker. A server from an earlier start is asked to stop before the new one begins.
void SPageIOS::StartServerThreadProc(std::string name, int width, int height)
{
    m_receiver.StopServerAsync();
    const int result = NormaliseStartResult(m_receiver.StartServer(name, width, height, 5));
    // Posted, so the worker can end without waiting for the UI thread.
    PostMessageW(m_main->m_hWnd, UM_AIRPLAY_STARTED, 0, result);
}

// Fills m_width and m_height from the settings and passes them to the receiver. StartServer calls
// it before it copies both into the task.
void SPageIOS::ChangeResolution()
{
    MirrorSetting::GetResolutionSize(m_main->GetSetting().m_resoulution, m_width, m_height);
    m_receiver.ChangeResolution(m_width, m_height, 60, 60);
}

LRESULT SPageIOS::OnAirPlayStarted(int result)
{
    // Takes away the loading sign that StartServer put up, whether the start worked or not.
    if (SWindow* loading = FindOnMain(L"do_loading"))
        loading->SetVisible(FALSE);
    if (result != 0)
        Box(L"错误", L"确认", StartResultText(result), false);
    return 0;
}

// Decides whether a phone may connect. The device limit holds back only keys not admitted yet, so
// a phone already let in can come back while the limit is reached.
bool SPageIOS::OnConnectRequest(int id, const std::uint8_t* key, int keyLength)
{
    std::string k;
    // Taken with its length, so zero bytes inside the key are kept. Requests without a key all
    // share the empty one.
    if (key && keyLength > 0)
        k.assign(reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength));
    std::lock_guard<std::mutex> guard(m_admittedLock);
    if (m_main->IsDeviceLimitReached() && m_admitted.find(k) == m_admitted.end())
    {
        // Posted because m_admittedLock is held; a send would keep it locked until the UI thread
        // had answered.
        PostMessageW(m_main->m_hWnd, UM_DEVICE_LIMIT, 0, 0);
        return false;
    }
    m_admitted.emplace(k, id); // a key admitted before keeps its id
    return true;
}

IOS::AirPlayPlayManager* SPageIOS::OnNewConnection(int, const std::wstring& name)
{
    // A connection that arrives while the page is ending gets no window.
    if (m_stopping)
        return nullptr;
    return OpenMirrorWindow(name);
}

// Sends rather than posts, so the window is created by the main window's thread and both pointers
// are filled when the call returns. They start as null because a send to a window that is gone
// writes nothing and still returns 0.
IOS::AirPlayPlayManager* SPageIOS::OpenMirrorWindow(const std::wstring& name)
{
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    if (SendMessageW(m_main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play),
                     reinterpret_cast<LPARAM>(&frame)) != 0 ||
        !play || !frame)
        return nullptr;
    // Registered before anything else, as messages from an unknown frame are passed on unhandled.
    m_frames.Add(frame, play);
    SendDeviceItemState(m_main->m_hWnd, frame, name, kDeviceMirroring);
    return frame->CreateIOSSession(name);
}

// Once its key is erased, the phone is subject to the device limit again. The loop must leave
// right after the erase, which makes the iterator invalid; an unknown id changes nothing.
void SPageIOS::OnDisconnected(int id)
{
    std::lock_guard<std::mutex> guard(m_admittedLock);
    for (auto it = m_admitted.begin(); it != m_admitted.end(); ++it)
        if (it->second == id)
        {
            m_admitted.erase(it);
            return;
        }
}


BOOL SPageIOS::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    return RunMessageMap(mapId,
                         [&]() -> BOOL
                         {
                             // Valid only for the messages that carry a frame in wParam. The other
                             // cases do not use it.
                             auto* frame = reinterpret_cast<SDlgFrame*>(wParam);
                             switch (msg)
                             {
                             case UM_AIRPLAY_STARTED:
                                 result = OnAirPlayStarted(static_cast<int>(lParam));
                                 return TRUE;
                             case UM_MIRROR_STOPPED:
                                 if (!m_frames.Contains(frame))
                                     return FALSE;
                                 result = OnMirrorStopped(frame);
                                 return TRUE;
                             case UM_MIRROR_STARTED:
                                 if (!m_frames.Contains(frame))
                                     return FALSE;
                                 result = OnMirrorStarted(frame);
                                 return TRUE;
                             case UM_FRAME_STOPPED:
                                 if (!m_frames.Contains(frame))
                                     return FALSE;
                                 result = OnFrameStopped(frame);
                                 return TRUE;
                             case UM_DEVICE_DISCONNECT:
                             {
                                 const auto* text = reinterpret_cast<const wchar_t*>(wParam);
                                 auto* owner = reinterpret_cast<SDlgFrame*>(lParam);
                                 // Only a disconnect with a text, from a window of this page, is
                                 // taken as a failure here; the rest is passed on.
                                 if (!text || !*text || !m_frames.Contains(owner))
                                     return FALSE;
                                 result = OnDeviceDisconnect(owner);
                                 return TRUE;
                             }
                             case WM_TIMER:
                                 if (!OnTimer(wParam))
                                     return FALSE;
                                 result = 0;
                                 return TRUE;
                             default:
                                 return FALSE;
                             }
                         });
}

LRESULT SPageIOS::OnMirrorStarted(SDlgFrame* frame)
{
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    RECT main{}, own{};
    // If either rectangle cannot be read, the window stays where it is. Otherwise it is centred
    // over the main window with its size and stacking order unchanged.
    if (GetWindowRect(m_main->m_hWnd, &main) && GetWindowRect(frame->m_hWnd, &own))
    {
        const int w = own.right - own.left, h = own.bottom - own.top;
        SetWindowPos(frame->m_hWnd, nullptr, main.left + (main.right - main.left - w) / 2,
                     main.top + (main.bottom - main.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    frame->SetPlayFps(MirrorSetting::FrameNumToFps(m_main->GetSetting().m_framenum));
    // The last argument is true here, while the device page passes false for Android phones.
    PageUsageReports::MirrorSetting(m_main->GetSetting().m_resoulution, m_main->GetSetting().m_framenum, true);
    return 0;
}

LRESULT SPageIOS::OnMirrorStopped(SDlgFrame* frame)
{
    const FrameUsageCounters& c = frame->GetUsageCounters();
    // The counters are a reference into the frame, so they are reported before the teardown.
    PageUsageReports::FrameUsage({c.fullscreen, c.topwindow, c.screenshot, c.record, c.paint, c.recriminat, c.startTime},
                                 true);
    frame->Teardown();
    // Takes the connection off the device list. An entry already in error ignores this and stays
    // visible.
    SendDeviceItemState(m_main->m_hWnd, frame, frame->GetDeviceName(), kDeviceRemove);
    return 0;
}

LRESULT SPageIOS::OnFrameStopped(SDlgFrame* frame)
{
    // The page that asked for the pair ends it.
    m_frames.EndPair(frame);
    return 0;
}

LRESULT SPageIOS::OnDeviceDisconnect(SDlgFrame* frame)
{
    // Marks the entry as failed but leaves the window to its own course.
    SendDeviceItemState(m_main->m_hWnd, frame, frame->GetDeviceName(), kDeviceError);
    return 0;
}

bool SPageIOS::Stop()
{
    // Set before the windows are closed, so that a connection arriving meanwhile does not open a
    // new one.
    m_stopping = true;
    m_receiver.StopServerAsync();
    m_frames.CloseAll();
    return true;
}

// Polled until true. Ended starts are dropped along the way, so each call has only the remaining
// ones to ask.
bool SPageIOS::IsStopped()
{
    {
        // A start that hangs must not hang the exit thread: it is asked, never joined.
        std::lock_guard<std::mutex> guard(m_startsLock);
        for (auto it = m_starts.begin(); it != m_starts.end();)
        {
            if (!Ready(*it))
                return false;
            it = m_starts.erase(it);
        }
    }
    // Asked only when no start is left, because one still running could bring the receiver up
    // again.
    return m_receiver.IsStopFinished(10) && m_frames.Empty();
}
