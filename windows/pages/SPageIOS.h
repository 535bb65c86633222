#pragma once
// The main window's iPhone page: iPhones and iPads mirror to this computer over AirPlay. The page
// makes sure "Bonjour Service" runs (asking the setup agent to install or start it), starts the
// receiver under the computer's name on a thread of its own, admits devices up to the limit and
// opens a mirror window for every new connection.
#include "mirror/ios/AirPlayServerManager.h"
#include "mirror/ios/IAirPlayConnectNotify.h"
#include "windows/main/PageHandlerBase.h"
#include "windows/pages/PageFrames.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMainDlg;
class CProcessEx;
class SDlgFrame;
class SDlgPlayWnd;

class SPageIOS : public CPageHandlerBase, public IOS::IAirPlayConnectNotify
{
public:
    static constexpr const wchar_t* kBonjourService = L"Bonjour Service";
    static constexpr int kNameChars = 20;
    // Ticks an agent may go on once the service it was asked for runs, before it is ended.
    static constexpr int kAgentGraceTicks = 30;

    SPageIOS();
    ~SPageIOS() override;

    // "[Qv]" and the computer's name, cut to its first 20 characters (never inside one) and
    // "..." when longer.
    static std::string MakeReceiverName(const std::string& computerName);
    // The library's start result as the page reports it: 0, -1, or 1 for any other failure.
    static int NormaliseStartResult(int result);
    // The text the failure box shows for a reported start result; empty for 0.
    static const wchar_t* StartResultText(int result);

    void OnInit(SOUI::SWindow* root) override;
    bool Stop() override;
    bool IsStopped() override;
    std::vector<SDlgFrame*> EndFrames() override { return m_frames.EndAll(); }
    bool _HandleEvent(SOUI::EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // 0 when the receiver's start thread runs, -22 when the Bonjour check stopped it.
    int StartServer();
    void ChangeResolution();
    const std::string& GetReceiverName() const { return m_name; }

    // IOS::IAirPlayConnectNotify, on the library's threads.
    bool OnConnectRequest(int id, const std::uint8_t* key, int keyLength) override;
    IOS::AirPlayPlayManager* OnNewConnection(int id, const std::wstring& name) override;
    void OnDisconnected(int id) override;

private:
    int CheckBonjour();
    void RunBonjourHelper(bool start);
    bool OnTimer(UINT_PTR id);
    void StartServerThreadProc(std::string name, int width, int height);
    IOS::AirPlayPlayManager* OpenMirrorWindow(const std::wstring& name);
    LRESULT OnAirPlayStarted(int result);
    LRESULT OnMirrorStarted(SDlgFrame* frame);
    LRESULT OnMirrorStopped(SDlgFrame* frame);
    LRESULT OnFrameStopped(SDlgFrame* frame);
    LRESULT OnDeviceDisconnect(SDlgFrame* frame);
    int Box(const wchar_t* title, const wchar_t* primary, const SOUI::SStringW& text, bool overTopOwner);
    // A tick without the service: a setup-agent run that ended in failure ends the poll with a box.
    void OnAgentWithoutService();
    SOUI::SWindow* FindOnMain(const wchar_t* name);

    CMainDlg* m_main = nullptr;
    std::string m_name;
    int m_width = 1920;
    int m_height = 1080;
    std::unique_ptr<CProcessEx> m_agent; // UI thread only
    int m_agentGrace = 0;
    bool m_agentInstalls = false; // the agent run installs the service (else it starts it)
    std::atomic<bool> m_stopping{false};

    // The mirror windows of this page: library, UI and exit threads.
    PageFrames m_frames;
    // Device key -> connection id of the admitted devices: library threads.
    std::mutex m_admittedLock;
    std::map<std::string, int> m_admitted;

    IOS::AirPlayServerManager m_receiver;
    // Every start thread still to be waited for; an earlier one is kept until it has ended.
    std::mutex m_startsLock;
    std::vector<std::future<void>> m_starts;
};
