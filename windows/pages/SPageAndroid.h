#pragma once
// The main window's Android (Wi-Fi) page: it runs the Wi-Fi mirror server, shows the connection
// code and the QR code that lead the companion app to it (renewed when the PC's address changes),
// opens a mirror window for every phone that connects and reports each one to the device list.
#include "mirror/android/IConnectNotify.h"
#include "mirror/android/WifiServerManager.h"
#include "utility/MgrMainThreadTask.h"
#include "utility/NetAdapter.h"
#include "windows/main/PageHandlerBase.h"
#include "windows/pages/PageFrames.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMainDlg;
class SDlgFrame;
class SDlgPlayWnd;

class SPageAndroid : public CPageHandlerBase, public Android::IConnectNotify
{
public:
    static constexpr size_t kMaxQrAddresses = 10;

    SPageAndroid();
    ~SPageAndroid() override;

    void OnInit(SOUI::SWindow* root) override;
    bool Stop() override;
    bool IsStopped() override;
    std::vector<SDlgFrame*> EndFrames() override { return m_frames.EndAll(); }
    bool _HandleEvent(SOUI::EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // 0 when the server listens, -22 when it cannot.
    int StartWifiServer();
    // Takes the main window's resolution and frame rate.
    void ApplySettings();

    // Android::IConnectNotify, on the server's thread.
    std::shared_ptr<Android::AndroidPlayManager> OnNewConnection(std::wstring deviceName) override;
    void OnDisconnected(Android::AndroidPlayManager* object, const std::wstring& reason,
                        std::wstring deviceName) override;

    std::uint16_t GetPort() const { return m_port; }
    Android::WifiServerManager& Server() { return m_server; }
    size_t FrameCount() const;
    // The mirror windows this page opened and that have not stopped yet.
    std::vector<SDlgFrame*> GetFrames() const;

    // The eight digits the companion app takes: the address's last number and the port.
    static std::wstring ConnectCode(std::uint32_t hostAddress, std::uint16_t port);
    // The IPv4 addresses of the adapters, adapter by adapter, at most kMaxQrAddresses.
    static std::vector<std::wstring> QrAddresses(const std::vector<NetAdapterInfo>& adapters);
    // The QR code's text, percent-encoded as a URL; empty without addresses.
    static std::wstring QrCodeText(const std::wstring& redirectPage, int port,
                                   const std::vector<std::wstring>& addresses, const std::wstring& version);
    // The first IPv4 address (host order) of an Ethernet or Wi-Fi adapter; false for any other.
    static bool AdapterIPv4(const NetAdapterInfo* adapter, std::uint32_t& address);
    // Where the QR code leads a phone without the app.
    static std::wstring RedirectPage();

private:
    bool GetLocalIPv4(std::uint32_t& address);
    void ShowConnectCode(std::uint32_t address, std::uint16_t port);
    void ShowQrCode();
    void OnNetworkChanged();
    std::shared_ptr<Android::AndroidPlayManager> NewConnectionOnUi(const std::wstring& deviceName);
    LRESULT OnMirrorStarted(SDlgFrame* frame);
    LRESULT OnMirrorStopped(SDlgFrame* frame);
    LRESULT OnFrameStopped(SDlgFrame* frame);
    SOUI::SWindow* Find(const wchar_t* name) const;

    std::uint16_t m_port = 0;
    Android::WifiServerManager m_server;
    int m_resolution = 0;
    int m_frameNum = 1;
    // The mirror windows this page opened; used on the server's, the UI and the exit thread.
    PageFrames m_frames;
    CMainDlg* m_main = nullptr;
    std::uint32_t m_lastAddress = 0;
    // What the server's thread has run on the UI thread.
    CMgrMainThreadTask m_tasks;
};
