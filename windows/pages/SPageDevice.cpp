/*
 * Keeps the list of phones on USB in step with scans, device changes and the mirror windows opened
 * from it. Refresh and the timer ticks go through Show, which starts a worker scan unless one runs
 * and fills the adapter from the stored results; the worker ends by posting kScanEndTick, and
 * handling that tick shows what it found. Messages from mirror windows arrive in
 * ProcessWindowMessage and change the entry that holds the sending frame. The list belongs to the
 * UI thread, while m_lock covers the start and polling of the scan task. On exit Stop only asks,
 * IsStopped is polled, and the destructor waits for what is left.
 */
#include "windows/pages/SPageDevice.h"

#include "mirror/android/AdbClient.h"
#include "mirror/ios/CheckAppleMobileService.h"
#include "mirror/ios/UsbQuickTime.h"
#include "platform/soui/controls/SListView.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/UsbSysfs.h"
#include "services/BLLUsageStats.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "utility/FilePath.h"
#include "utility/PrepAgentLauncher.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"
#include "utility/UsbDeviceInfo.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/pages/DeviceAdapter.h"
#include "windows/pages/DeviceFrameCalls.h"
#include "windows/pages/TcpPortOwners.h"

#include <algorithm>
#include <cwctype>
#include <utility>

using namespace SOUI;

namespace
{
// The zero wait polls without blocking. A null pointer counts as ready, because no task was ever
// started.
bool Ready(const std::unique_ptr<std::future<void>>& task)
{
    return !task || task->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Copies the attributes of a named style onto the window one by one; an unknown class leaves the
// window as it is.
void ApplyClass(SWindow* w, const wchar_t* cls)
{
    SAttrList style;
    if (SUiContext::Get().Styles().GetStyle(cls, style))
        for (const auto& [k, v] : style)
            w->SetAttribute(k, v);
}

// The length test comes first in the loop, so a short text fails instead of being read past its
// end: "AD" against "ADB" stops at index 2. An empty prefix matches everything.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::towlower(text[i]) != std::towlower(prefix[i]))
            return false;
    return true;
}
} // namespace

// The quotes keep a path with spaces together as one command line argument.
std::wstring GetPrepAgentPath()
{
    return L"\"" + CPrepAgentLauncher::AgentPath() + L"\"";
}

SPageDevice::SPageDevice() = default;

SPageDevice::~SPageDevice()
{
    // Set before any wait, so that a scan which has not reached its own check leaves without the
    // wireless connect and the end tick.
    m_stopping = true;
    if (m_deviceNotify)
        UnregisterDeviceNotification(m_deviceNotify);
    if (m_adapter)
        m_adapter->Release();
    // The scan works on members of this page, so it has to end while they still exist.
    if (m_scanTask)
        m_scanTask->wait();
    if (m_agent)
    {
        // The service task may be blocked waiting for this agent process, so the process is ended
        // before the task is waited for. The pointer goes last, because the task still uses it.
        m_agent->Terminate();
        if (m_serviceTask)
            m_serviceTask->wait();
        m_agent.reset();
    }
    else if (m_serviceTask)
        m_serviceTask->wait();
    if (m_usbMuxd)
    {
        m_usbMuxd->Terminate();
        m_usbMuxd.reset();
    }
}

void SPageDevice::OnInit(SWindow* root)
{
    CPageHandlerBase::OnInit(root);
    if (auto* list = root ? dynamic_cast<SListView*>(root->FindChildByName(L"lv_devicelist")) : nullptr)
    {
        m_adapter = new DeviceAdapter(list);
        list->SetAdapter(m_adapter);
    }
    // The steps below need this pointer: the notification and the timer use its window handle, and
    // FindOnMain finds nothing without it.
    m_main = CMainDlg::GetInstance();
    RegisterUsbNotification();
    Refresh(true);
    // Called as if a device had just arrived, so that the driver link gets its first text and the
    // rescan burst begins without a real USB event.
    OnDeviceChange(DBT_DEVICEARRIVAL);
    StartUsbMuxd();
    UpdateRestoreButton();
    // iPhones are offered for a real capture; where it is the stand-in, the page says so.
    if (!IOS::UsbQuickTime::ReachesRealIPhones())
        if (SWindow* note = FindOnMain(L"txt_usb_simulated"))
            note->SetVisible(TRUE);
    // Set last: the forced scan started above has already read it as false and so skips wireless
    // adb.
    m_initDone = true;
}

void SPageDevice::RegisterUsbNotification()
{
    // Limits the notification to USB device interfaces. The events reach the main window, and this
    // page sees them as WM_DEVICECHANGE.
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
    m_deviceNotify = RegisterDeviceNotificationW(m_main->m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!m_deviceNotify)
        OutputDebugStringA("Err:device changes cannot be watched; the list follows the refresh button only\n");
}

// Only asks for the end and returns at once; IsStopped tells when it has come.
bool SPageDevice::Stop()
{
    m_frames.CloseAll();
    m_adb.Stop();
    m_iphones.Stop();
    // From here on Show starts no further scan.
    m_stopping = true;
    return true;
}

// Never blocks: both tasks are polled under the lock that guards their replacement, and the mirror
// windows are asked first.
bool SPageDevice::IsStopped()
{
    if (!m_frames.Empty())
        return false;
    // A running setup-agent task sends to the main window: it must end while the window serves.
    std::lock_guard<std::mutex> guard(m_lock);
    return Ready(m_scanTask) && Ready(m_serviceTask);
}

bool SPageDevice::_HandleEvent(EventArgs* e)
{
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    if (e->id != EVT_CMD || !sender || sender->GetName() != L"btn_flush")
        return false;
    // Walks up from the button to make sure it lies inside this page, since a button of the same
    // name elsewhere is not ours to handle.
    for (SWindow* w = sender; w; w = w->GetParent())
        if (w == GetRoot())
        {
            Refresh(true);
            e->bubbleUp = false;
            return true;
        }
    return false;
}

// Returning FALSE passes a message on. The AirPlay page handles several of the same messages, so
// each one that carries a frame is taken only if this page opened that frame.
BOOL SPageDevice::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    return RunMessageMap(
        mapId,
        [&]() -> BOOL
        {
            // Cast on demand, because wParam holds a frame only in some messages;
            // UM_DEVICE_DISCONNECT has its text there and the frame in lParam.
            auto frame = [&] { return reinterpret_cast<SDlgFrame*>(wParam); };
            switch (msg)
            {
            case UM_DEVICE_ITEM_CONNECT:
                result = OnConnectItem(static_cast<int>(wParam), static_cast<std::uint64_t>(lParam));
                return TRUE;
            case UM_MIRROR_STARTED:
                // The pointer is looked up in m_frames before anything reads through it.
                if (!IsPageFrame(frame()))
                    return FALSE;
                result = OnMirrorStarted(frame());
                return TRUE;
            case UM_FRAME_STOPPED:
                if (!IsPageFrame(frame()))
                    return FALSE;
                result = OnFrameStopped(frame());
                return TRUE;
            case UM_FRAME_RECONNECT:
                if (!IsPageFrame(frame()))
                    return FALSE;
                result = OnFrameReconnect(frame());
                return TRUE;
            case UM_MIRROR_STOPPED:
                if (!IsPageFrame(frame()))
                    return FALSE;
                result = OnMirrorStopped(frame());
                return TRUE;
            case WM_DEVICECHANGE:
                result = OnDeviceChange(wParam);
                return TRUE;
            case UM_DEVICE_DISCONNECT:
            {
                auto* f = reinterpret_cast<SDlgFrame*>(lParam);
                if (!IsPageFrame(f))
                    return FALSE;
                result = OnDeviceDisconnect(reinterpret_cast<const wchar_t*>(wParam), f);
                return TRUE;
            }
            // No frame test here: this message also brings in entries whose windows were opened by
            // other pages.
            case UM_DEVICE_ITEM_STATE:
                result = OnDeviceItemState(reinterpret_cast<const DeviceItem*>(wParam));
                return TRUE;
            // Worker tasks send this message rather than calling the method, so that m_usbMuxd is
            // changed on the thread that owns the window.
            case UM_USBMUXD_SWITCH:
                OnUsbMuxdSwitch(wParam != 0);
                result = 0;
                return TRUE;
            case UM_DRIVER_INSTALLED:
                OnDriverInstalled();
                result = 0;
                return TRUE;
            case UM_DRIVER_RESTORED:
                OnDriverRestored();
                result = 0;
                return TRUE;
            case WM_TIMER:
                OnTimer(wParam); // always passed on
                return FALSE;
            default:
                return FALSE;
            }
        });
}

bool SPageDevice::IsPageFrame(SDlgFrame* frame)
{
    return m_frames.Contains(frame);
}

void SPageDevice::Refresh(bool force)
{
    Show(force, true);
}

void SPageDevice::Show(bool force, bool startScan)
{
    // Only raised here, never lowered, so a plain tick cannot cancel a forced request that no scan
    // has taken yet.
    if (force)
        m_force = true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A forced refresh during a scan is remembered, and OnTimer acts on it at the end tick. An
        // unforced one is simply dropped, as the running scan will show its result anyway.
        if (startScan && force && !Ready(m_scanTask))
            m_scanAgain = true;
        else if (startScan && Ready(m_scanTask) && !m_stopping)
        {
            // The setting is read here, on the UI thread that changes it. The first scan starts
            // before the main window has loaded its settings and leaves wireless adb to the next.
            const bool autoWifi = m_initDone && m_main->GetSetting().m_autowifiadb;
            // The old task is known to be done here. Dropping a future from std::async that still
            // ran would block the UI thread until it ended.
            m_scanTask.reset();
            m_scanTask = std::make_unique<std::future<void>>(
                std::async(std::launch::async, [this, autoWifi] { ScanDevicesTask(autoWifi); }));
        }
    }
    // This shows stored results; what the scan started above finds appears with its end tick. adb
    // refuses to work with a phone that has not authorised this computer, so such phones are left
    // out.
    std::vector<Android::AdbDevice> adb = m_adb.GetDevices();
    adb.erase(std::remove_if(adb.begin(), adb.end(), [](const Android::AdbDevice& d) { return !d.authorized; }),
              adb.end());
    if (m_adapter)
        m_adapter->Rebuild(std::move(adb), m_iphones.GetDevices(), force);
    UpdateDeviceCount();
}

// The lock is held through the wait so that the task cannot be replaced meanwhile. The scan itself
// does not take m_lock, so it can finish.
bool SPageDevice::WaitScanEnd(unsigned ms)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_scanTask || m_scanTask->wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

void SPageDevice::ScanDevicesTask(bool autoWifi)
{
    // Reads and clears in one step: a forced request that comes after this line stays set for the
    // next scan.
    const bool force = m_force.exchange(false);
    m_adb.RefreshDevices(force);
    // Said once when it goes missing, not at every scan of a burst.
    const bool adbMissing = m_adb.AdbMissing();
    // The exchange returns the previous answer, so a line is written only when the answer flips.
    // Missing, missing, found gives two lines, not three.
    if (m_adbMissingSaid.exchange(adbMissing) != adbMissing)
        OutputDebugStringW(adbMissing ? (L"Err:adb was not found (as \"" + Android::GetAdbPath() +
                                         L"\", beside the program or on PATH): Android phones on USB cannot be "
                                         L"listed; install the adb package\n")
                                            .c_str()
                                      : L"adb is found again\n");
    // The flag is left set, so the unforced ticks of a burst look for iPhones too.
    if (force || m_usbScanWanted)
        m_iphones.ScanDevices();
    if (m_stopping)
        return;
    if (autoWifi)
        m_adb.AutoWifiConnect();
    // Posted, not sent: a UI thread that waits for this task (the page going) must not wait on a
    // send it never serves. Its own id keeps the tick from starting the next scan; the lParam of
    // a WM_TIMER is a timer procedure, so it stays 0.
    PostMessageW(m_main->m_hWnd, WM_TIMER, kScanEndTick, 0);
}

LRESULT SPageDevice::OnDeviceChange(WPARAM type)
{
    // Other kinds of device event say nothing about the list and are ignored.
    if (type != DBT_DEVNODES_CHANGED && type != DBT_DEVICEARRIVAL && type != DBT_DEVICEREMOVECOMPLETE)
        return 0;
    SWindow* link = FindOnMain(L"link_installdev");
    if (!link)
        return 1;
    if (HasAdbDeviceWithoutDriver())
    {
        ApplyClass(link, L"style_hrefred_text");
        link->SetWindowText(Tr(L"存在未安装驱动设备"));
    }
    else
    {
        ApplyClass(link, L"style_href_text");
        link->SetWindowText(Tr(L"已连接但无法识别设备？"));
    }
    // Setting a timer with an id in use restarts it instead of adding a second one, and the budget
    // goes back to its full 10. Several changes in a row therefore stretch one burst rather than
    // stacking up.
    SetTimer(m_main->m_hWnd, TIMER_USB_RESCAN, 1000, nullptr);
    m_usbScanWanted = true;
    m_rescanBudget = kRescanTicks;
    return 0;
}

void SPageDevice::OnTimer(UINT_PTR id)
{
    if (id != TIMER_USB_RESCAN && id != kScanEndTick)
        return;
    // The exchange runs only for the end tick, so an ordinary timer tick in between does not use
    // up the remembered request.
    const bool again = id == kScanEndTick && std::exchange(m_scanAgain, false);
    // The scan posts its end as its last step and sends nothing after it: its task is done a
    // moment later, and only then can the next one start.
    if (again)
        WaitScanEnd(5000);
    // A timer tick starts a scan, an end tick normally just shows the result. If every end tick
    // started a scan, each scan would lead to the next without end.
    Show(false, id != kScanEndTick || again);
    // End ticks count as well as timer ticks: when each scan ends before the next second, a budget
    // of 10 is spent after five timer ticks and their five end ticks. Only the step to exactly
    // zero stops the timer; later end ticks take the value below zero and do nothing here.
    if (--m_rescanBudget == 0)
        KillTimer(m_main->m_hWnd, TIMER_USB_RESCAN);
}

// Skips root hubs and devices whose node can be used, then looks for a product or interface
// description that begins with ADB or HDB in either case. "adb interface" counts, "Android ADB"
// does not.
bool SPageDevice::HasAdbDeviceWithoutDriver()
{
    for (const UsbSysfsDevice& device : UsbSysfs::List())
    {
        if (device.rootHub || UsbSysfs::DeviceNodeUsable(device))
            continue;
        if (StartsWithNoCase(Utf8ToWide(device.product), L"ADB") || StartsWithNoCase(Utf8ToWide(device.product), L"HDB"))
            return true;
        for (const UsbSysfsInterface& i : device.interfaces)
            if (StartsWithNoCase(Utf8ToWide(i.description), L"ADB") || StartsWithNoCase(Utf8ToWide(i.description), L"HDB"))
                return true;
    }
    return false;
}

void SPageDevice::UpdateDeviceCount()
{
    if (!m_adapter)
        return;
    if (SWindow* empty = GetRoot() ? GetRoot()->FindChildByName(L"wnd_device") : nullptr)
        empty->SetVisible(m_adapter->getCount() == 0 ? TRUE : FALSE);
    // An empty list without adb is no sign that no phone is there.
    if (SWindow* text = GetRoot() ? GetRoot()->FindChildByName(L"txt_nodevice") : nullptr)
        text->SetWindowText(m_adb.AdbMissing() ? Tr(L"找不到adb，无法列出USB连接的安卓手机。请安装adb软件包(sudo apt install adb)后点击刷新")
                                               : Tr(L"暂无投屏设备"));
    SWindow* check = FindOnMain(L"btn_checkdevice");
    if (!check)
        return;
    // Only cable entries are counted, so the button stays hidden when the list holds nothing but
    // wireless connections.
    const size_t wired = m_adapter->Wired().size();
    if (wired == 0)
    {
        check->SetVisible(FALSE);
        return;
    }
    SStringW text = Tr(L"已识别%d台设备");
    // A translation without the placeholder is shown as it stands; with three wired phones "%d"
    // becomes "3".
    const size_t at = text.find(L"%d");
    if (at != SStringW::npos)
        text.replace(at, 2, std::to_wstring(wired));
    check->SetWindowText(text);
    check->SetVisible(TRUE);
}

void SPageDevice::UpdateRestoreButton()
{
    SWindow* restore = FindOnMain(L"btn_restoreitunes");
    if (!restore)
        return;
    bool found = false;
    // One device that matches both the service name and the vendor id is enough to show the
    // button.
    for (const UsbDeviceInfo& d : EnumUsbDevices())
        if (d.serviceName == L"libusb0" && d.vendorId == 0x05AC)
            found = true;
    restore->SetVisible(found ? TRUE : FALSE);
}

// Searches the wired entries first, then the wireless ones. An entry in error is passed over, so a
// late message from its window cannot wipe out the failure; the false that results tells
// OnMirrorStopped to leave the window open.
bool SPageDevice::UpdateDeviceItem(SDlgFrame* frame, int state)
{
    // Entries without a window have a null frame, so a null argument would match the first of
    // them.
    if (!m_adapter || !frame)
        return false;
    std::vector<DeviceItem>& wired = m_adapter->Wired();
    for (size_t i = 0; i < wired.size(); ++i)
    {
        DeviceItem& item = wired[i];
        if (item.frame != frame || item.state == kDeviceError)
            continue;
        if (state == kDeviceIdle)
        {
            item.frame = nullptr;
            // Switches the usbmuxd off and on again each time a wired entry falls idle. Sent, so
            // both steps are done before the new state is stored.
            SendMessageW(m_main->m_hWnd, UM_USBMUXD_SWITCH, 0, 0);
            SendMessageW(m_main->m_hWnd, UM_USBMUXD_SWITCH, 1, 0);
        }
        item.state = state;
        m_adapter->NotifyItem(static_cast<int>(i));
        return true;
    }
    std::vector<DeviceItem>& wireless = m_adapter->Wireless();
    for (size_t i = 0; i < wireless.size(); ++i)
    {
        DeviceItem& item = wireless[i];
        if (item.frame != frame || item.state == kDeviceError)
            continue;
        // Removal applies to wireless entries; wired ones come and go with the scans that rebuild
        // the list.
        if (state == kDeviceRemove)
        {
            wireless.erase(wireless.begin() + static_cast<std::ptrdiff_t>(i));
            m_adapter->NotifyAll();
        }
        else
        {
            item.state = state;
            // Positions run through the wired entries first: with two of them, wireless index 1 is
            // position 3.
            m_adapter->NotifyItem(static_cast<int>(m_adapter->Wired().size() + i));
        }
        return true;
    }
    return false;
}

LRESULT SPageDevice::OnDeviceDisconnect(const wchar_t* text, SDlgFrame* frame)
{
    // A text means the connection failed and the entry is to show it; null or empty text is an
    // ordinary end.
    const int state = text && *text ? kDeviceError : kDeviceIdle;
    if (state == kDeviceError && DeviceFrameCalls::IsStarted(frame))
        SendMessageW(frame->m_hWnd, UM_FRAME_CLOSE, 0, 0);
    UpdateDeviceItem(frame, state);
    return 0;
}

LRESULT SPageDevice::OnMirrorStarted(SDlgFrame* frame)
{
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    RECT main{}, own{};
    if (GetWindowRect(m_main->m_hWnd, &main) && GetWindowRect(frame->m_hWnd, &own))
    {
        const int w = own.right - own.left, h = own.bottom - own.top;
        // Centres the window over the main one: with the main window from 100 to 1100 and a frame
        // 400 wide, left is 100 + (1000 - 400) / 2 = 400. SWP_NOSIZE makes the two zeros count for
        // nothing.
        SetWindowPos(frame->m_hWnd, nullptr, main.left + (main.right - main.left - w) / 2,
                     main.top + (main.bottom - main.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    DeviceFrameCalls::SetPlayFps(frame, MirrorSetting::FrameNumToFps(m_main->GetSetting().m_framenum));
    UpdateDeviceItem(frame, kDeviceMirroring);
    // Every device of this page is reported as Android.
    ReportMirrorSetting(m_main->GetSetting().m_resoulution, m_main->GetSetting().m_framenum, false);
    return 0;
}

LRESULT SPageDevice::OnMirrorStopped(SDlgFrame* frame)
{
    // Reported before the teardown, and also for an entry in error, whose window stays.
    ReportFrameWndUsage(frame->GetUsageCounters(), false);
    // An entry in error keeps its window open on its failure.
    if (UpdateDeviceItem(frame, kDeviceIdle))
        DeviceFrameCalls::Teardown(frame);
    return 0;
}

LRESULT SPageDevice::OnFrameReconnect(SDlgFrame* frame)
{
    if (!m_adapter)
        return 0;
    std::vector<DeviceItem>& wired = m_adapter->Wired();
    for (size_t i = 0; i < wired.size(); ++i)
    {
        DeviceItem& item = wired[i];
        // Only an entry still in error with this window: one the user acted on meanwhile stays.
        if (item.frame != frame || item.state != kDeviceError || item.iPhone)
            continue;
        // The entry lets go of the old window before the teardown, so that messages the teardown
        // may cause find no entry to change.
        item.state = kDeviceIdle;
        item.frame = nullptr;
        DeviceFrameCalls::Teardown(frame);
        return Connect(item, static_cast<int>(i));
    }
    return 0;
}

LRESULT SPageDevice::OnFrameStopped(SDlgFrame* frame)
{
    // No entry may keep a window that is gone: a later window may get its address.
    if (m_adapter)
    {
        // Unlike UpdateDeviceItem this reaches entries in error too, and it leaves their state
        // alone.
        for (auto* list : {&m_adapter->Wired(), &m_adapter->Wireless()})
            for (DeviceItem& item : *list)
                if (item.frame == frame)
                    item.frame = nullptr;
    }
    // The page that asked for the pair ends it.
    m_frames.EndPair(frame);
    return 0;
}

LRESULT SPageDevice::OnDeviceItemState(const DeviceItem* item)
{
    if (!item || !m_adapter)
        return 0;
    // A known frame just has its entry updated. An unknown one is added as a new wireless entry,
    // unless it has no name or is being removed, as there is then nothing to list.
    if (!UpdateDeviceItem(item->frame, item->state) && !item->name.empty() && item->state != kDeviceRemove)
    {
        // The sender's item is only read; the list keeps its own copy, enrolled before it is
        // added.
        DeviceItem copy = *item;
        m_adapter->Enroll(copy);
        m_adapter->Wireless().push_back(std::move(copy));
        m_adapter->NotifyAll();
    }
    UpdateDeviceCount();
    return 0;
}

// Null before OnInit has run, while the main window has no root, or when no control has that name,
// so callers test the result.
SWindow* SPageDevice::FindOnMain(const wchar_t* name)
{
    return m_main && m_main->GetRoot() ? m_main->GetRoot()->FindChildByName(name) : nullptr;
}
