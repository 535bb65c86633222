/*
 * Runs the Wi-Fi mirror server and follows each phone's mirror window from request to end. The
 * server's thread reports a new connection, the UI thread creates the window pair and its session,
 * and the frame's later messages come back through the message map, which accepts only frames held
 * in m_frames. Each step is passed to the main window's device list: connecting, mirroring, error
 * or removed. The codes on the page depend on the port the server got and on the current IPv4
 * address, so they are drawn after a successful start and again when the address changes.
 */
#include "windows/pages/SPageAndroid.h"

#include "mirror/android/AndroidPlayManager.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/DebugOutput.h"
#include "ui/controls/SCtrlImgCore.h"
#include "utility/ProductService.h"
#include "utility/TranslateText.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/pages/DeviceItem.h"
#include "windows/pages/PageUsageReports.h"

#include <arpa/inet.h>

using namespace SOUI;

SPageAndroid::SPageAndroid()
{
    m_server.SetConnectNotify(this);
}

SPageAndroid::~SPageAndroid()
{
    // The server's destructor waits for its task, which calls this page until it ends.
    m_server.Stop();
    m_server.IsStopped(10000);
}

void SPageAndroid::OnInit(SWindow* root)
{
    CPageHandlerBase::OnInit(root);
    m_main = CMainDlg::GetInstance();
    SStringW link;
    if (SWindow* w = Find(L"link_androidlink"); w && SUiContext::Get().Strings().Get(L"androidlink", link))
        w->SetAttribute(L"href", link);
}

SWindow* SPageAndroid::Find(const wchar_t* name) const
{
    return GetRoot() ? GetRoot()->FindChildByName(name) : nullptr;
}

int SPageAndroid::StartWifiServer()
{
    // GetLocalIPv4 leaves its argument alone when it finds no address, so the zero set here then
    // stands for "none".
    m_lastAddress = 0;
    GetLocalIPv4(m_lastAddress);
    ApplySettings();
    if (!m_server.Start())
    {
        OutputDebugStringA("Err:the Wi-Fi mirror server cannot listen\n");
        return -22;
    }
    // The port is read back from the listening socket, in network byte order, and must be stored
    // before ShowQrCode, which uses m_port.
    m_port = ntohs(m_server.GetLocalAddr().sin_port);
    ShowQrCode();
    ShowConnectCode(m_lastAddress, m_port);
    return 0;
}

void SPageAndroid::ApplySettings()
{
    if (!m_main)
        return;
    m_resolution = m_main->GetSetting().m_resoulution;
    m_frameNum = m_main->GetSetting().m_framenum;
    int width = 0, height = 0;
    MirrorSetting::GetResolutionSize(m_resolution, width, height);
    // Only the width goes to the server; the height is a by-product of the lookup.
    m_server.SetMaxSize(width);
}

bool SPageAndroid::GetLocalIPv4(std::uint32_t& address)
{
    // The unique_ptr owns the adapter record and frees it on return; AdapterIPv4 only reads it.
    std::unique_ptr<NetAdapterInfo> best(GetBestNetAdapter());
    return AdapterIPv4(best.get(), address);
}

void SPageAndroid::ShowConnectCode(std::uint32_t address, std::uint16_t port)
{
    SWindow* boxes = Find(L"wnd_mathcode");
    if (!boxes)
        return;
    const std::wstring code = ConnectCode(address, port);
    size_t i = 0;
    // One character goes into each child window in order; boxes beyond the code's length keep
    // their text, and characters beyond the last box are dropped.
    for (SWindow* box : boxes->Children())
    {
        if (i >= code.size())
            break;
        box->SetWindowText(SStringW(1, code[i++]));
    }
}

void SPageAndroid::ShowQrCode()
{
    const std::wstring text =
        QrCodeText(RedirectPage(), m_port, QrAddresses(GetNetAdapters()), GetProductService().GetUpdateVersionInfo());
    // With no address to offer, the picture shown before stays.
    if (text.empty())
        return;
    if (auto* qr = dynamic_cast<SCtrlImgCore*>(Find(L"imgcore_qrcode")))
        qr->SetCodeText(text, 0, 0, 0);
}

void SPageAndroid::OnNetworkChanged()
{
    std::uint32_t address = 0;
    GetLocalIPv4(address);
    // Losing the address counts as a change too: it reads as 0, and the connection code then
    // starts with 000. The mDNS refresh below runs on every notice, changed or not.
    if (address != m_lastAddress)
    {
        m_lastAddress = address;
        ShowQrCode();
        ShowConnectCode(address, m_port);
    }
    m_server.RefreshMdns();
}

// Only starts the shutdown: the closes are posted, so the caller has to ask IsStopped until the
// server has ended and the last pair has left m_frames.
bool SPageAndroid::Stop()
{
    m_server.Stop();
    m_frames.CloseAll();
    return true;
}

bool SPageAndroid::IsStopped()
{
    return m_server.IsStopped(10) && m_frames.Empty();
}

size_t SPageAndroid::FrameCount() const
{
    return m_frames.Count();
}

std::vector<SDlgFrame*> SPageAndroid::GetFrames() const
{
    return m_frames.Frames();
}

BOOL SPageAndroid::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    return RunMessageMap(
        mapId,
        [&]() -> BOOL
        {
            // This may not be a frame at all: for UM_DEVICE_DISCONNECT wParam is a text. Contains
            // compares the pointer without following it, so it has to come before any use of the
            // frame.
            auto* frame = reinterpret_cast<SDlgFrame*>(wParam);
            switch (msg)
            {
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
                auto* text = reinterpret_cast<const wchar_t*>(wParam);
                auto* own = reinterpret_cast<SDlgFrame*>(lParam);
                // A null lParam, as OnDisconnected sends it, fails Contains, so that message goes
                // unhandled here and changes no entry.
                if (!text || !*text || !m_frames.Contains(own))
                    return FALSE;
                SendDeviceItemState(m_main->m_hWnd, own, own->GetDeviceName(), kDeviceError);
                result = 0;
                return TRUE;
            }
            case WM_DEVICECHANGE:
                // The IPv4 change notice; the main window and the other pages see it too.
                if (wParam == 5 && lParam == 0)
                    OnNetworkChanged();
                return FALSE;
            default:
                return FALSE;
            }
        });
}

// ---- the server's thread ----

std::shared_ptr<Android::AndroidPlayManager> SPageAndroid::OnNewConnection(std::wstring deviceName)
{
    // Windows are made and shown on the UI thread; this thread waits for it. A task that did not
    // run (the loop has ended) is withdrawn, so it never runs later on a stack that is gone.
    std::shared_ptr<Android::AndroidPlayManager> object;
    const std::int32_t task = m_tasks.PostTask(
        [&](int, int, int)
        {
            object = NewConnectionOnUi(deviceName);
            return 0;
        },
        0, 0, 0, true);
    m_tasks.RemoveTask(task);
    return object;
}

void SPageAndroid::OnDisconnected(Android::AndroidPlayManager* object, const std::wstring& reason, std::wstring)
{
    if (reason.empty())
        return;
    // Sent, not posted: the message carries a pointer into the caller's string, which has to stay
    // valid until the handler is done. The server's thread waits meanwhile.
    if (reason != TranslateText(L"text", L"主动断开") && m_main)
        SendMessageW(m_main->m_hWnd, UM_DEVICE_DISCONNECT, reinterpret_cast<WPARAM>(reason.c_str()), 0);
    // Its connect thread waits for sockets that will never come: it ends with an error.
    if (object)
        object->SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
}

// ---- the UI thread ----

std::shared_ptr<Android::AndroidPlayManager> SPageAndroid::NewConnectionOnUi(const std::wstring& deviceName)
{
    if (!m_main)
        return nullptr;
    // A send that returns at once (the window is gone) writes nothing.
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    // The main window's handler writes the new pair through these two pointers before the send
    // returns.
    SendMessageW(m_main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play), reinterpret_cast<LPARAM>(&frame));
    if (!play || !frame)
        return nullptr;
    // The frame is registered before its session starts; until then the message map would turn its
    // messages away.
    m_frames.Add(frame, play);
    frame->CreateAndroidSession(deviceName);
    std::shared_ptr<Android::AndroidPlayManager> object = frame->GetAndroidShare();
    object->Start(false);
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    PostMessageW(frame->m_hWnd, UM_FRAME_STATE, SDlgFrame::PageRequest, 0);
    SendDeviceItemState(m_main->m_hWnd, frame, deviceName, kDeviceConnecting);
    return object;
}

LRESULT SPageAndroid::OnMirrorStarted(SDlgFrame* frame)
{
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    RECT main{}, own{};
    if (GetWindowRect(m_main->m_hWnd, &main) && GetWindowRect(frame->m_hWnd, &own))
    {
        const int w = own.right - own.left, h = own.bottom - own.top;
        // Centres the frame over the main window: with the main window from 100 to 1300 and a
        // frame 400 wide, left is 100 + (1200 - 400) / 2 = 500. SWP_NOSIZE makes the two zeros
        // after it meaningless.
        SetWindowPos(frame->m_hWnd, nullptr, main.left + (main.right - main.left - w) / 2,
                     main.top + (main.bottom - main.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    frame->SetPlayFps(MirrorSetting::FrameNumToFps(m_frameNum));
    PageUsageReports::MirrorSetting(m_resolution, m_frameNum, false);
    SendDeviceItemState(m_main->m_hWnd, frame, frame->GetDeviceName(), kDeviceMirroring);
    return 0;
}

// Ends the mirroring but not the window: usage is reported before Teardown, and the pair stays in
// m_frames until UM_FRAME_STOPPED arrives.
LRESULT SPageAndroid::OnMirrorStopped(SDlgFrame* frame)
{
    const FrameUsageCounters& c = frame->GetUsageCounters();
    PageUsageReports::FrameUsage({c.fullscreen, c.topwindow, c.screenshot, c.record, c.paint, c.recriminat, c.startTime},
                                 false);
    frame->Teardown();
    SendDeviceItemState(m_main->m_hWnd, frame, frame->GetDeviceName(), kDeviceRemove);
    return 0;
}

// The state goes out first because it needs the frame's name, and EndPair deletes the frame.
// Removing the last pair is also what lets IsStopped become true.
LRESULT SPageAndroid::OnFrameStopped(SDlgFrame* frame)
{
    // A request that was never answered leaves no entry behind in the device list.
    SendDeviceItemState(m_main->m_hWnd, frame, frame->GetDeviceName(), kDeviceRemove);
    // The page that asked for the pair ends it.
    m_frames.EndPair(frame);
    return 0;
}
