// The device page's connect button and the iPhone work around it that needs the setup agent
// or the USB multiplexing daemon.
#include "windows/pages/SPageDevice.h"

#include "mirror/ios/CheckAppleMobileService.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/DebugOutput.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "ui/parts/SPartCaption.h"
#include "utility/CommandLineArgs.h"
#include "utility/FilePath.h"
#include "utility/PrepAgentLauncher.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/pages/DeviceAdapter.h"
#include "windows/pages/DeviceFrameCalls.h"
#include "windows/pages/TcpPortOwners.h"

using namespace SOUI;

namespace WinUtil
{
bool IsArm64(); // utility/winutil; its header clashes with the dialog kit's
}

// Empty when the program's folder cannot be found. The name is appended without a separator, so
// the folder has to end in one.
std::wstring SPageDevice::UsbMuxdProgram()
{
    std::wstring folder;
    if (!GetModuleDir(folder))
        return {};
    return folder + L"usbmuxd";
}

// The texts are keys that get translated here, and an empty secondary leaves out the second
// button. Callers take 1 as the primary button. The box is modal and runs messages while it is
// open, so the device list may change before this returns.
int SPageDevice::Ask(const wchar_t* title, const wchar_t* primary, const wchar_t* secondary, const wchar_t* text)
{
    SDlgTipChina box(Tr(title), Tr(primary), *secondary ? Tr(secondary) : SStringW());
    box.AddText(Tr(text));
    return box.DoModal(m_main->m_hWnd);
}

bool SPageDevice::ServiceTaskRunning() const
{
    return m_serviceTask && m_serviceTask->wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// What a press does depends on the entry: a wireless one brings up its window, a wired one that
// mirrors is closed, and an idle one is connected. An idle iPhone first has to pass the checks on
// the service, the driver and the pairing, and each failed check ends the press with 1.
LRESULT SPageDevice::OnConnectItem(int position, std::uint64_t key)
{
    if (!m_adapter)
        return 0;
    // The list may have been rebuilt since the press: act on the entry pressed, wherever it is
    // now, and on nothing when it has left the list.
    if (key != 0)
        position = m_adapter->FindByKey(key);
    DeviceItem* item = m_adapter->ItemAt(position);
    if (!item)
        return 0;
    const int wiredCount = static_cast<int>(m_adapter->Wired().size());
    if (position >= wiredCount)
    {
        if (item->state == kDeviceMirroring && item->frame)
            PostMessageW(m_main->m_hWnd, UM_FRAME_ACTIVATE, reinterpret_cast<WPARAM>(item->frame), 0);
        return 0;
    }
    // An entry that is connecting or in error ignores the press. The close is posted, so this
    // handler returns before the window starts to go.
    if (item->state != kDeviceIdle)
    {
        if (item->state == kDeviceMirroring && IsPageFrame(item->frame))
            PostMessageW(item->frame->m_hWnd, WM_CLOSE, 0, 0);
        return 0;
    }
    // Android phones need none of the checks below.
    if (!item->iPhone)
        return Connect(*item, position);

    // Must come before m_agent is replaced: a running task still works through the old agent
    // object, which the assignment would destroy.
    if (ServiceTaskRunning())
    {
        Ask(L"提示", L"确认", L"", L"服务未完成，请耐心等待（如果超过3分钟，请重启电脑重试）");
        return 1;
    }
    m_agent = std::make_unique<CProcessEx>();
    // A kind other than 0 means the service is running; the value later selects the service name
    // to stop.
    if (const int kind = IOS::CheckAppleMobileService())
    {
        if (Ask(L"提示", L"退出iTunes服务", L"取消", L"检测到iTunes服务正在运行，需停止iTunes服务！") == 1)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_serviceTask.reset();
            m_serviceTask = std::make_unique<std::future<void>>(
                std::async(std::launch::async, [this, kind] { StopAppleServiceTask(kind); }));
        }
        return 1;
    }
    if (item->driverMissing)
    {
        // Copied before a box opens: the list may be rebuilt while the user decides, and item may
        // then point to nothing.
        const std::wstring serial = item->serial;
        if (WinUtil::IsArm64())
        {
            if (Ask(L"提示", L"问题反馈", L"取消", L"暂不支持arm64系统安装苹果驱动！") == 1 &&
                m_main->GetCaptionHandler())
                m_main->GetCaptionHandler()->OpenCommunity();
            return 1;
        }
        if (Ask(L"提示", L"安装驱动", L"取消", L"首次使用苹果USB投屏，需安装苹果驱动后才能进行投屏！") == 1)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_serviceTask.reset();
            m_serviceTask = std::make_unique<std::future<void>>(
                std::async(std::launch::async, [this, serial] { InstallDriverTask(serial); }));
        }
        return 1;
    }
    if (!item->paired)
    {
        Ask(L"提示", L"确认", L"", L"手机未完成配对！请在手机上点击信任并在配对后点击刷新。");
        return 1;
    }
    return Connect(*item, position);
}

// The pressed entry is used for its key only, because creating the window may rebuild the list and
// leave the reference dangling.
LRESULT SPageDevice::Connect(DeviceItem& pressed, int position)
{
    const std::uint64_t key = pressed.key;
    // A send that returns at once (the window refused, or is gone) writes nothing.
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    SendMessageW(m_main->m_hWnd, UM_NEW_DEVICE, reinterpret_cast<WPARAM>(&play), reinterpret_cast<LPARAM>(&frame));
    if (!play || !frame)
        return 0;
    // Registered straight away, as this page turns down messages from frames it does not know.
    m_frames.Add(frame, play);
    // The window's creation ran messages: find the entry again.
    position = m_adapter->FindByKey(key);
    DeviceItem* item = m_adapter->ItemAt(position);
    // The phone left the list while its window was being made, so the new window is closed again.
    if (!item)
    {
        PostMessageW(frame->m_hWnd, UM_FRAME_CLOSE, 0, 0);
        return 0;
    }
    bool started = false;
    if (!item->iPhone)
    {
        // Only the width is handed on; the height is there because the call fills both.
        int width = 0, height = 0;
        MirrorSetting::GetResolutionSize(m_main->GetSetting().m_resoulution, width, height);
        started = DeviceFrameCalls::StartAndroidUsb(frame, item->name, item->serial, std::to_wstring(width));
    }
    else
        started = DeviceFrameCalls::StartIPhoneUsb(frame, item->name, item->serial);
    // A failed start is only logged. The entry is still tied to the window below, so that later
    // messages from it find their entry.
    if (!started)
        OutputDebugStringA("Err:the mirror window has no USB connection to start\n");
    item->state = kDeviceConnecting;
    item->frame = frame;
    ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    m_adapter->NotifyItem(position);
    return 0;
}

void SPageDevice::InstallDriverTask(std::wstring serial)
{
    // One "--name=value" argument each: the agent takes the serial as it stands.
    if (CPrepAgentLauncher::Start(*m_agent, L"install_libusbwin32", {{L"serial", serial}}) != 0)
        return;
    DWORD code = 0;
    // Holds this worker, not the UI thread, until the agent has ended. The exit code is not looked
    // at.
    m_agent->Wait(true, &code);
    m_usbScanWanted = true;
    m_rescanBudget = kRescanTicks;
    // Sending the tick makes OnTimer start a rescan on the UI thread instead of from here.
    SendMessageW(m_main->m_hWnd, WM_TIMER, TIMER_USB_RESCAN, 0);
    // The message box opens inside this send, so the task counts as running until the user has
    // closed it.
    SendMessageW(m_main->m_hWnd, UM_DRIVER_INSTALLED, 0, 0);
}

void SPageDevice::StopAppleServiceTask(int kind)
{
    // Sent, so the usbmuxd has been ended on the UI thread before the agent is asked to stop the
    // service.
    SendMessageW(m_main->m_hWnd, UM_USBMUXD_SWITCH, 0, 0);
    const wchar_t* service = kind == 2 ? L"Apple Mobile Device" : L"Apple Mobile Device Service";
    if (CPrepAgentLauncher::Start(*m_agent, L"stopserver", {{L"name", service}}) != 0)
        return;
    DWORD code = 0;
    m_agent->Wait(true, &code);
    SendMessageW(m_main->m_hWnd, UM_USBMUXD_SWITCH, 1, 0);
    m_usbScanWanted = true;
    m_rescanBudget = kRescanTicks;
    SendMessageW(m_main->m_hWnd, WM_TIMER, TIMER_USB_RESCAN, 0);
}

void SPageDevice::OnDriverInstalled()
{
    UpdateRestoreButton();
    // Off, then on, since StartUsbMuxd does nothing while m_usbMuxd is set.
    OnUsbMuxdSwitch(false);
    OnUsbMuxdSwitch(true);
    Ask(L"提示", L"确认", L"取消", L"苹果驱动安装完成，请解锁手机进行配对连接！");
}

void SPageDevice::OnDriverRestored()
{
    UpdateRestoreButton();
    Ask(L"提示", L"确认", L"取消", L"苹果驱动还原完毕，请重启电脑！");
}

// Repeating a switch is harmless: on keeps what is there, and off without a daemon does nothing.
void SPageDevice::OnUsbMuxdSwitch(bool on)
{
    if (on)
    {
        StartUsbMuxd();
        return;
    }
    if (m_usbMuxd)
    {
        m_usbMuxd->Terminate();
        m_usbMuxd.reset();
    }
}

void SPageDevice::StartUsbMuxd()
{
    if (m_usbMuxd)
        return;
    m_usbMuxd = std::make_unique<CProcessEx>();
    // The emptiness test below keeps an unknown path of our own from being compared with any
    // process.
    const std::wstring program = UsbMuxdProgram();
    // Only a usbmuxd of ours that outlived its run is ended; another program on the port is left.
    for (pid_t pid : GetTcpPortOwners(kUsbMuxdPort))
        if (!program.empty() && GetProcessProgram(pid) == program)
            KillProcessById(pid);
    m_usbMuxd->Start(QuoteCommandLineArg(program), {}, true);
}
