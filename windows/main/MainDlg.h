#pragma once
// The program's main window: it hosts the caption and bottom bars and the pages, keeps the open
// mirror windows (at most five), shows notices, hands what it leaves to the pages and closes the
// program in order through its exit thread.
#include "mirror/MirrorSetting.h"
#include "platform/win/IpHelper.h"
#include "platform/win/WinGdi.h"
#include "ui/dialogs/SDlgBaseWnd.h"
#include "utility/ProcessEx.h"
#include "windows/main/AppWindowIds.h"
#include "windows/main/PageHandlerBase.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SOUI
{
class SPartCaptionOvs;
class SPartBottomOvs;
class SCtrlPart;
class SDlgTipChina;
class CSouiRealWndHandler;
} // namespace SOUI
class SDlgFrame;
class SDlgPlayWnd;

class CMainDlg : public SOUI::SDlgBaseWnd
{
public:
    static constexpr int kMaxDevices = 5;
    static constexpr SIZE kDefaultSize{1014, 664};
    static constexpr SIZE kMinimumSize{856, 561};
    static constexpr int kToastTitleWidth = 300;
    // Caps of the exit thread, so no hanging helper keeps the program from ending.
    static constexpr DWORD kAdbWaitMs = 10000;
    static constexpr DWORD kPageStopWaitMs = 30000;

    enum PageKind
    {
        PageAndroid,
        PageIOS,
        PageDevice
    };
    // Makes the handler of one page; the pages of the program unless one is set.
    using PageMaker = std::function<std::unique_ptr<CPageHandlerBase>(PageKind)>;
    static void SetPageMaker(PageMaker maker);

    // Creates the object and its window on the first call (on the UI thread, at start-up) and makes
    // the window the host of the UI-thread task queue; later calls return the same object.
    static CMainDlg* GetInstance();
    // Destroys the window and the object; the program does this after its message loop returned.
    static void ReleaseInstance();

    // 5 or more mirror windows are open; asked from library threads too.
    bool IsDeviceLimitReached() const { return m_frameCount.load() >= kMaxDevices; }
    // The program's working settings (the Android connection reads `keyboard`).
    MirrorSetting& GetSetting() { return m_setting; }
    // Closing has started (the exit thread exists).
    bool IsClosing() const { return m_closing.load(); }
    // The application's real-window handler, where new mirror windows register their play
    // windows (the application holds the handler; null: none registered).
    void SetRealWndHandler(SOUI::CSouiRealWndHandler* handler) { m_realWndHandler = handler; }

    // The caption bar's handler (its feedback link serves the pages too); null before the set-up.
    SOUI::SPartCaptionOvs* GetCaptionHandler() const { return m_captionHandler.get(); }

    void ShowToast(const SOUI::SStringW& title, const SOUI::SStringW& message);
    // The audio-failure box, over the mirror window whose sound failed when `over` is one.
    void OnAudioInitFailed(HWND over = nullptr);
    // A recording or screenshot that failed after its mirror window began to close: the window
    // opens no box any more, so this one tells it, in one box with the window's texts, unless
    // the program is closing. A failure while that box is open or due is dropped.
    void TellFrameResultFailure(std::vector<std::wstring> paragraphs);
    // The program is asked to end from outside (SIGTERM): it closes as the close button does,
    // without the question.
    void CloseWithoutAsking();

    // The network line: 0 with a usable adapter, -22 without one.
    int UpdateNetworkStatus();
    void StartAirPlayPage();
    // Asks when the program's firewall rules are missing and has the setup agent make them.
    void CheckFirewallRules();
    // Has the setup agent take the USB driver off Apple devices; once per run of the program.
    void OnRestoreDriver();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

private:
    CMainDlg();
    ~CMainDlg() override;

    bool HandleEvent(SOUI::EventArgs* e);
    bool OnMainMap(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnCreate();
    void OnInitDialog();
    void OnClose();
    // Closing once confirmed: the audio box ends, the loading cover shows, the exit thread starts.
    void StartClosing();
    void OnSize(WPARAM kind);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    LRESULT OnNewDevice(SDlgPlayWnd** playOut, SDlgFrame** frameOut);
    void OnFrameStopped(SDlgFrame* frame);
    bool OnFrameActivate(SDlgFrame* frame, bool show);
    void OnDeviceDisconnect(const wchar_t* text, SDlgFrame* frame);
    void ShowFrameResultFailure();
    void OnSelectPage(SOUI::SWindow* button);
    void OnCommand(UINT notifyCode, int id);
    void ExitThreadProc();
    // Runs on the IPv4 watcher's thread: only reads and posts.
    static void OnIpInterfaceChange(void* context, MIB_IPINTERFACE_ROW* row, MIB_NOTIFICATION_TYPE type);
    void OnDeviceChange(WPARAM kind, LPARAM data);
    void RestoreDriverThreadProc(HWND main);
    // The parts of closing that belong to the checks: the IPv4 watcher, the agents and the
    // restore thread (exit thread, or the destructor when no exit thread ran).
    void CancelIpChangeNotify();
    void EndDriverRestore();
    void ReleaseFirewallAgent();
    // Collects the firewall agent once it has ended, so it does not stay behind as a zombie.
    void PollFirewallAgent();
    static constexpr UINT_PTR kFirewallAgentTimer = 58;
    static constexpr UINT kFirewallAgentPollMs = 1000;
    template <class T = SOUI::SWindow> T* Find(const wchar_t* name)
    {
        return dynamic_cast<T*>(GetRoot()->FindChildByName(name));
    }

    BOOL m_msgHandled = TRUE;
    bool m_initialised = false;
    SOUI::SCtrlPart* m_partCaption = nullptr;
    SOUI::SCtrlPart* m_partBottom = nullptr;
    std::unique_ptr<SOUI::SPartCaptionOvs> m_captionHandler;
    std::unique_ptr<SOUI::SPartBottomOvs> m_bottomHandler;
    MirrorSetting m_setting;
    std::thread m_exitThread;
    std::atomic<bool> m_closing{false};
    bool m_askingClose = false;
    std::array<std::unique_ptr<CPageHandlerBase>, 3> m_pages; // Android, iOS, device
    SOUI::SWindow* m_currentPageButton = nullptr;
    SOUI::SDlgTipChina* m_audioBox = nullptr;
    HWND m_audioBoxOwner = nullptr;
    std::vector<std::wstring> m_frameFailure; // due to be shown
    SOUI::SDlgTipChina* m_frameFailureBox = nullptr;
    std::map<SDlgFrame*, SDlgPlayWnd*> m_frames; // UI thread only
    SOUI::CSouiRealWndHandler* m_realWndHandler = nullptr;
    std::atomic<int> m_frameCount{0};
    HANDLE m_ipNotify = INVALID_HANDLE_VALUE;
    HWND m_ipNoticeWnd = nullptr; // where the watcher posts; kept when the window handle is cleared
    std::unique_ptr<CProcessEx> m_restoreAgent; // made at the first restore request, kept
    std::thread m_restoreThread;
    std::unique_ptr<CProcessEx> m_firewallAgent; // not waited for on the UI thread
    std::mutex m_firewallLock;                     // the exit thread takes the agent too
};
