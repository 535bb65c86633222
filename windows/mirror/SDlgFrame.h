#pragma once
// The mirror window of one device. It owns the media path behind the device's connection object
// (decoders, the play window's picture cache, the audio player, the recorder's cache), creates
// that object when a page asks, turns its notifications (on foreign threads) into window
// messages, shows the connection's state pages and tears the connection down on a stop thread.
#include "mirror/MirrorSetting.h"
#include "mirror/android/IServerNotifyEvent.h"
#include "mirror/android/IUsbNotify.h"
#include "mirror/ios/IQuickTimeUsb.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "mirror/record/MediaCache.h"
#include "services/FrameUsageCounters.h"
#include "ui/dialogs/SDlgBaseWnd.h"
#include "windows/main/AppWindowIds.h"
#include "windows/mirror/CWndDockMap.h"
#include "windows/mirror/FrameGeometry.h"
#include "windows/mirror/KitKeyState.h"
#include "windows/mirror/ToolbarRange.h"
#include "windows/mirror/UiThreadClipboard.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Android
{
class AndroidPlayManager;
class ServerDownload;
class USBServerManager;
} // namespace Android
namespace IOS
{
class AirPlayPlayManager;
class UsbQuickTime;
} // namespace IOS
namespace SOUI
{
class SDlgTipChina;
class STabCtrl;
} // namespace SOUI
class CMainDlg;
class SDlgPlayWnd;
class SDlgPaint;
class SCtrlRealWnd;

// The frame's own notice to itself for the AirPlay connection, whose library threads must not
// block in a send (its stop waits for callbacks in flight): wParam the kind, lParam a text.
constexpr UINT UM_FRAME_NOTICE = WM_USER + 300;
// The phone-side server's download to its window: wParam 0 with the percent, 1 with the result.
constexpr UINT UM_FRAME_SERVER_FETCH = WM_USER + 301;

class SDlgFrame : public SOUI::SDlgBaseWnd,
                  public IServerNotifyEvent,
                  public Android::IUsbNotify,
                  public IOS::IQuickTimeUsb
{
public:
    static constexpr int kInitialVideoWidth = 380;
    static constexpr int kInitialVideoHeight = 823;
    static constexpr int kCountdownStart = 10;
    // The pages of "tab_check".
    enum StatePage
    {
        PageMirror = 0,
        PageRequest = 1,
        PageProgress = 2,
        PageFailure = 3
    };

    SDlgFrame();
    ~SDlgFrame() override;

    // The pages' entry points (UI thread). A create function never replaces an object it made.
    Android::AndroidPlayManager* CreateAndroidSession(const std::wstring& name);
    // The Android connection as a share, for the Wi-Fi server, which may report it after the
    // window went; null before CreateAndroidSession.
    std::shared_ptr<Android::AndroidPlayManager> GetAndroidShare() const { return m_androidShare; }
    IOS::AirPlayPlayManager* CreateIOSSession(const std::wstring& name);
    Android::USBServerManager* CreateUsbServerManager(const std::wstring& name);
    IOS::UsbQuickTime* CreateQuickTimeSession(const std::wstring& name);
    void StartAndroidSession(bool companionApp);
    void SetPlayFps(int fps);
    // Ends mirroring; a second call starts no second stop thread.
    void Teardown();
    // A menu or box of this window (or of its paint tool window) runs its loop: the window is
    // not deleted until it has returned.
    bool InNestedLoop() const;
    // Counts a loop of another's that runs over this window (a box it owns).
    void EnterNestedLoop() { ++m_nestedLoops; }
    void LeaveNestedLoop();
    // The stop thread's UM_FRAME_STOPPED came while a menu or box of this window runs (already
    // told to end; another box may run inside its loop for as long as the user leaves it open):
    // true then, and the window posts UM_FRAME_STOPPED again once the last loop has returned.
    bool DeferStopPastLoops();

    // The first picture has arrived.
    bool IsMirrorStarted() const { return m_started.load(); }
    std::wstring GetDeviceName() const { return m_deviceName; }
    const FrameUsageCounters& GetUsageCounters() const { return m_usage; }
    BYTE GetPlatform() const { return m_platform; }
    SDlgPlayWnd* GetPlayWnd() const { return m_play; }
    FrameGeometry::Size GetVideoSize() const { return {m_videoWidth, m_videoHeight}; }
    FrameGeometry::Size GetAspectRatio() const { return m_ratio; }
    int GetCountdown() const { return m_countdown; }
    // The right tool bar's buttons in view.
    ToolbarRange::Range GetToolbarRange() const { return {m_barStart, m_barEnd}; }
    bool HasStopThread() const { return m_stopThread != nullptr; }
    // The failure page's text when the phone-side server was not found; empty otherwise.
    SOUI::SStringW ServerMissingText() const;

    // The window size for a picture of w x h in the work area of this window's monitor.
    FrameGeometry::Size FitToWorkArea(int w, int h, FrameGeometry::Size extra);

    // IServerNotifyEvent
    void OnVolume(int volume) override;
    void OnStopped() override;
    void OnStarted() override;
    void OnError(std::wstring text) override;
    // Android::IUsbNotify
    void OnLaunchProgress(int percent) override;
    void OnServerResult(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio, const std::wstring& error,
                        std::wstring name) override;
    // IOS::IQuickTimeUsb
    void OnUsbProgress(int percent) override;
    void OnFinished(std::wstring message) override;
    void OnUsbMuxdState(bool run) override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // How long the launch progress holds the launcher thread after each step.
    static void SetProgressPauseMs(int ms);
    // The local time text output names are made of (tests fix it); null restores the clock.
    static void SetTimeStampSource(std::wstring (*source)());
    // The file of the last recording or screenshot that succeeded.
    std::wstring GetLastResultPath() const { return m_lastResultPath; }
    // The recorder's picture cache, which the video decoder fills.
    MediaCache& GetMediaCache() { return m_mediaCache; }

    // Annotation: the board's picture to the recorder; the paint tool window docked beside the
    // frame next to btn_draw's rectangle (client coordinates).
    void UpdatePaintLayer();
    void PlacePaintWindow(const SOUI::CRect& drawButton);
    SDlgPaint* GetPaintWnd() const { return m_paint; }
    // The folder of this window's annotation steps, its own among the mirror windows.
    const std::wstring& GetPaintHistoryDir() const { return m_paintHistoryDir; }
    // Back to a fresh state for another device: annotation off, unpinned, restored.
    void ResetForReuse();

private:
    class ScreenPhoto;
    class SceenRecord;
    enum NoticeKind
    {
        NoticeStarted = 1,
        NoticeStopped = 2,
        NoticeError = 3
    };

    bool OnFrameMap(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // A menu or box of this window has returned.
    void OnLoopReturned();
    bool HandleEvent(SOUI::EventArgs* e);
    BOOL OnInitDialog();
    void OnClose();
    void OnTimer(UINT_PTR id);
    LRESULT OnFrameState(WPARAM page, LPARAM percent);
    // The failure page's hint: the missing phone-side server, else the phone's consent.
    void ShowFailureReason();
    LRESULT OnMirrorStarted();
    // The phone-side server's download from the failure page (SDlgFrameServerFetch.cpp).
    void OnGetServer();
    LRESULT OnServerFetch(WPARAM kind, LPARAM value);
    void StopServerFetch();
    void OnAcceptConnect();
    void OnQuickTimeTipOk();
    void OnIKnow();
    void BlinkStep();
    LRESULT OnVideoSize(int width, int height);
    LRESULT OnVideoRotation(int rotation);
    void OnRotate();
    void OnDraw(SOUI::SWindow* draw);
    void OnDrawPaint(SOUI::SWindow* drawPaint);
    LRESULT OnPaintCommand(WPARAM command);
    void PlaceDockedWindows();
    // Docks the shown paint tool window again next to btn_draw of the bar in view.
    void RedockPaintWindow();
    void OnReverseControl();
    // The window's layout and controls: size, full screen, pin, tool bars (SDlgFrameControls.cpp).
    bool OnControlsMap(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool OnControlsCommand(SOUI::SWindow* sender);
    bool OnBarEvent(SOUI::EventArgs* e);
    void OnSizing(WPARAM edge, RECT* rect);
    void OnExitSizeMove();
    void OnSize(UINT type);
    void OnMove(LPARAM origin);
    bool OnLButtonDown(LPARAM point);
    void OnMouseMove(LPARAM point);
    void OnEnable(bool enabled);
    void OnMinimize();
    void OnMaximize();
    void OnRestore();
    void ToggleMaxToolbar();
    void OnNormalToolbarShowHide(bool show);
    void OnScreenOff();
    void OnCheckFixed(SOUI::SWindow* clicked);
    void HintTick();
    // Puts "real_phone" under `to` (first or last), the play window going with it.
    bool MoveRealPhone(SOUI::SWindow* from, SOUI::SWindow* to, bool first);
    int ToolbarFullEnd();
    void ScrollToolbar(SOUI::SWindow* bar, int start, int end, bool fromTop);
    void EnsureButtonVisible(SOUI::SWindow* button);
    void OnRightBarSize();
    void OnButtonsViewSize(SOUI::SWindow* view);
    void OnToolbarScroll(SOUI::SWindow* view);
    bool InFullScreen() const;
    // Recording and screenshots.
    void OnScreenRecord(SOUI::SWindow* button);
    void StopRecording(SOUI::SWindow* button);
    void OnScreenshot(SOUI::SWindow* button);
    void OnRecordClock();
    LRESULT OnRecordResult();
    LRESULT OnPhotoResult();
    LRESULT OnBadOutputDir();
    void ShowErrorBox(const std::wstring& headline, const std::wstring& message, const std::wstring& location);
    // Runs a box modally over this window as its open box; none once the teardown began.
    int RunBox(SOUI::SDlgTipChina& box);
    std::wstring MakeOutputPath(const std::wstring& prefix, const std::wstring& extension);
    void SetRecordButtons(const wchar_t* normalSkin, const wchar_t* maxSkin, const wchar_t* colour);
    void ShowResultTip(const SOUI::SStringW& text);
    bool OnShowPathDown(SOUI::EventArgs* e);
    void StopJobs();
    void StopThreadProc();
    // What the UI thread does for a connection's notice; `sent` tells whether the caller waits.
    void ErrorOnUi(const std::wstring& text);
    void StartedOnUi();
    // With the Android connection, its first picture and its end reach the UI thread in order.
    bool PostsNotices() const { return m_airplay.load() != nullptr; }
    SOUI::SStringW Tr(const wchar_t* text) const;
    FrameGeometry::Size ExtraSize() const;
    template <class T = SOUI::SWindow> T* Find(const wchar_t* name)
    {
        return GetRoot() ? dynamic_cast<T*>(GetRoot()->FindChildByName(name)) : nullptr;
    }
    // Both buttons of that name (normal bar, full-screen bar).
    void ForBoth(const wchar_t* name, const std::function<void(SOUI::SWindow*)>& fn);

    BOOL m_msgHandled = TRUE;
    FrameUsageCounters m_usage;
    SCtrlRealWnd* m_realPhone = nullptr;
    SOUI::SWindow* m_wndVideo = nullptr;
    SOUI::SWindow* m_wndTop = nullptr;

    MediaCache m_mediaCache;
    PacketSinkDeCoder m_videoDecoder;
    PacketSinkDeCoder m_audioDecoder;
    FrameSinkVideoCache m_videoCache;
    FrameSinkAudioPlayer m_audioPlayer;
    KitKeyState m_keyState;
    UiThreadClipboard m_clipboard;

    // Made on the UI thread (or a page's thread before the window is live), read by the
    // connection's threads and the stop thread.
    std::atomic<Android::AndroidPlayManager*> m_android{nullptr};
    std::shared_ptr<Android::AndroidPlayManager> m_androidShare; // owns m_android's object
    std::atomic<IOS::AirPlayPlayManager*> m_airplay{nullptr};
    std::atomic<Android::USBServerManager*> m_usbServer{nullptr};
    std::atomic<IOS::UsbQuickTime*> m_quickTime{nullptr};

    CMainDlg* m_main = nullptr;
    HWND m_mainWnd = nullptr;
    SDlgPlayWnd* m_play = nullptr;

    SOUI::SWindow* m_wndRight = nullptr;
    SOUI::SWindow* m_wndFrame = nullptr;
    SOUI::SWindow* m_wndNormal = nullptr;
    SOUI::STabCtrl* m_tabMaxRight = nullptr;
    SOUI::STabCtrl* m_tabNormalRight = nullptr;
    SOUI::STabCtrl* m_tabMaxBottom = nullptr;
    SOUI::STabCtrl* m_tabCheck = nullptr;
    SOUI::SWindow* m_btnScreenRecord[2] = {};
    SOUI::SWindow* m_btnMaxShow = nullptr;
    SOUI::SWindow* m_checkFixed[2] = {};
    SOUI::SWindow* m_ctrlControl = nullptr;
    SOUI::SWindow* m_painter = nullptr;
    SOUI::SWindow* m_wndShowSuccess = nullptr;
    SOUI::SWindow* m_wndMoveTip = nullptr;
    SOUI::SWindow* m_imgMoveTip = nullptr;

    int m_videoWidth = kInitialVideoWidth;
    int m_videoHeight = kInitialVideoHeight;
    FrameGeometry::Size m_ratio;
    int m_barStart = 0;
    int m_barEnd = 0;

    std::atomic<bool> m_controlAvailable{false};
    std::atomic<bool> m_closing{false};
    // Error texts of posted notices, taken in order by their messages: held here, not by the
    // message, so a notice the queue drops with a destroyed window loses nothing but the message.
    std::mutex m_noticeLock;
    std::deque<std::wstring> m_errorNotices;
    // The current USB launch found no phone-side server: the failure page says so.
    std::atomic<bool> m_serverMissing{false};
    bool m_initialised = false;
    std::atomic<bool> m_started{false};
    bool m_sizeDone = false;
    bool m_minimising = false;
    bool m_fullRender = false;
    POINT m_lastPointer{0, 0};
    int m_hintTicks = 0;

    SDlgPaint* m_paint = nullptr;
    CWndDockMap m_dockMap;
    std::wstring m_paintHistoryDir;
    std::atomic<ScreenPhoto*> m_photoJob{nullptr};
    std::atomic<SceenRecord*> m_recordJob{nullptr};
    std::unique_ptr<std::thread> m_stopThread;
    // The server's download and its thread, which only posts to this window.
    std::shared_ptr<Android::ServerDownload> m_fetch;
    std::thread m_fetchThread;
    std::wstring m_lastResultPath;
    std::int64_t m_recordStart = 0;
    SOUI::SDlgTipChina* m_msgBox = nullptr;
    std::vector<std::wstring> m_heldFailure; // a job's failure that came while a box was open
    int m_nestedLoops = 0;                // UI thread only
    bool m_stopDeferred = false;          // UM_FRAME_STOPPED waits for the loops to return
    bool m_tornDown = false;              // the teardown began: no box opens any more
    std::atomic<int> m_resultsRunning{0}; // result handlers on the stack; the stop thread waits
    BYTE m_platform = 0;
    MirrorSetting m_photoSetting;
    MirrorSetting m_recordSetting;
    std::wstring m_deviceName;
    int m_countdown = kCountdownStart;
    int m_blink = 0;
};
