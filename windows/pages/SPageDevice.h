#pragma once
// The main window's device list page: the phones that can be mirrored over a cable (Android
// through adb, iPhones on USB) and the wireless connections the other pages report. A scan
// worker keeps the list fresh (one scan at a time), a burst of rescans follows every USB device
// change, and the page follows each mirror window it started until the window has stopped.
#include "mirror/android/AdbDeviceMonitor.h"
#include "mirror/ios/UsbDeviceScanner.h"
#include "platform/win/Dbt.h"
#include "windows/main/PageHandlerBase.h"
#include "windows/pages/DeviceItem.h"
#include "windows/pages/PageFrames.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>

class CMainDlg;
class CProcessEx;
class DeviceAdapter;
class SDlgFrame;
class SDlgPlayWnd;

// The setup agent beside the program, quoted, for the pages and the main window.
std::wstring GetPrepAgentPath();

class SPageDevice : public CPageHandlerBase
{
public:
    static constexpr int kRescanTicks = 10;
    static constexpr unsigned short kUsbMuxdPort = 27015;

    SPageDevice();
    ~SPageDevice() override;

    void OnInit(SOUI::SWindow* root) override;
    bool Stop() override;
    bool IsStopped() override;
    std::vector<SDlgFrame*> EndFrames() override { return m_frames.EndAll(); }
    bool _HandleEvent(SOUI::EventArgs* e) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // Shows the lists as the last scan left them and starts a scan unless one runs.
    void Refresh(bool force);
    // Stores a new state on the entry of the frame; true when an entry changed.
    bool UpdateDeviceItem(SDlgFrame* frame, int state);
    void UpdateDeviceCount();
    void UpdateRestoreButton();
    // An ADB (or HDB) interface on USB that no program here can reach.
    static bool HasAdbDeviceWithoutDriver();
    // The usbmuxd beside the program.
    static std::wstring UsbMuxdProgram();

    DeviceAdapter* GetAdapter() const { return m_adapter; }
    // Ticks of the rescan burst still to come.
    int GetRescanBudget() const { return m_rescanBudget.load(); }
    // Waits up to `ms` for the last scan to end; true when none runs.
    bool WaitScanEnd(unsigned ms);

private:
    // The id of the tick a scan posts as it ends (no timer has it).
    static constexpr UINT_PTR kScanEndTick = 0x5500;

    // Refresh; the tick a scan posts as it ends shows its result and starts none, unless a
    // forced refresh came while it ran.
    void Show(bool force, bool startScan);
    void ScanDevicesTask(bool autoWifi);
    void RegisterUsbNotification();
    LRESULT OnDeviceChange(WPARAM type);
    void OnTimer(UINT_PTR id);
    LRESULT OnConnectItem(int position, std::uint64_t key);
    LRESULT Connect(DeviceItem& item, int position);
    LRESULT OnMirrorStarted(SDlgFrame* frame);
    LRESULT OnMirrorStopped(SDlgFrame* frame);
    LRESULT OnFrameStopped(SDlgFrame* frame);
    // The window failed for want of the phone-side server, which is there now: it goes and the
    // phone is connected in a new one.
    LRESULT OnFrameReconnect(SDlgFrame* frame);
    LRESULT OnDeviceDisconnect(const wchar_t* text, SDlgFrame* frame);
    LRESULT OnDeviceItemState(const DeviceItem* item);
    void OnUsbMuxdSwitch(bool on);
    void StartUsbMuxd();
    void OnDriverInstalled();
    void OnDriverRestored();
    void InstallDriverTask(std::wstring serial);
    void StopAppleServiceTask(int kind);
    bool IsPageFrame(SDlgFrame* frame);
    bool ServiceTaskRunning() const;
    int Ask(const wchar_t* title, const wchar_t* primary, const wchar_t* secondary, const wchar_t* text);
    SOUI::SWindow* FindOnMain(const wchar_t* name);

    DeviceAdapter* m_adapter = nullptr;
    Android::AdbDeviceMonitor m_adb;
    IOS::UsbDeviceScanner m_iphones;
    // The mirror windows this page asked for; the exit thread reads it.
    PageFrames m_frames;
    CMainDlg* m_main = nullptr;
    HDEVNOTIFY m_deviceNotify = nullptr;
    std::atomic<int> m_rescanBudget{0};
    std::mutex m_lock; // the start of the scan worker and the scan task
    std::unique_ptr<std::future<void>> m_scanTask;
    std::unique_ptr<std::future<void>> m_serviceTask; // UI thread only
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_force{true};
    std::atomic<bool> m_usbScanWanted{false};
    std::atomic<bool> m_adbMissingSaid{false}; // the log has said that adb is missing
    bool m_initDone = false; // the main window's settings are loaded from then on
    // A forced refresh came while a scan ran (it read the list before): scan once more at its end.
    bool m_scanAgain = false; // UI thread only
    std::unique_ptr<CProcessEx> m_agent;
    std::unique_ptr<CProcessEx> m_usbMuxd;
};
