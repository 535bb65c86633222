// The Android page: the connection code and the QR text over given adapter lists, and, on the
// headless kit in a network of the test's own with the real main window, the codes it shows and
// renews, the phones it admits up to the device limit (on the UI thread, whichever thread asks),
// the request that runs out, and the ends the server reports.
#include "windows/pages/SPageAndroid.h"

#include "mirror/android/AndroidPlayManager.h"
#include "platform/soui/controls/SLink.h"
#include "platform/soui/controls/STabCtrl.h"
#include "platform/win/MessageBox.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/UiThread.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "ui/controls/SCtrlImgCore.h"
#include "utility/MainThreadDispatcher.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/pages/DeviceItem.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace SOUI;

namespace
{
sockaddr_in V4(const char* text)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

// Builds an adapter that is up, so that its type and addresses decide whether the page uses it.
// The name is widened char by char, which holds for plain ASCII names such as eth0.
NetAdapterInfo Adapter(const char* name, uint32_t type, std::vector<const char*> addresses)
{
    NetAdapterInfo a;
    a.adapterName = name;
    a.friendlyName = std::wstring(name, name + std::strlen(name));
    a.hardwareAddress = L"2a0b3c4d5e6f";
    a.ifType = type;
    a.operStatus = IfOperStatusUp;
    for (const char* text : addresses)
        a.ipv4.push_back(V4(text));
    return a;
}

std::wstring Code(const char* address, std::uint16_t port)
{
    in_addr a{};
    inet_pton(AF_INET, address, &a);
    return SPageAndroid::ConnectCode(ntohl(a.s_addr), port);
}
} // namespace

TEST(AndroidPageCodes, TheConnectionCodeIsTheLastNumberAndThePort)
{
    struct Case
    {
        const char* address;
        std::uint16_t port;
        const wchar_t* code;
    } cases[] = {
        {"192.168.1.23", 50123, L"02350123"},
        {"10.0.0.5", 8080, L"00508080"},
        {"0.0.0.0", 0, L"00000000"}, // no usable adapter
        {"172.16.4.255", 65535, L"25565535"},
        {"192.168.1.100", 7, L"10000007"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Code(c.address, c.port), c.code) << c.address << ":" << c.port;
}

TEST(AndroidPageCodes, TheQrTextListsUpToTenAddressesEncodedAsAUrl)
{
    const std::wstring page = L"https://app.example.com/screenRedirect";
    // Three adapters with four addresses make twelve. The first ten are 4 + 4 + 2, so the expected
    // text stops at 10.0.2.2.
    std::vector<NetAdapterInfo> many;
    for (int a = 0; a < 3; ++a)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < 4; ++i)
            texts.push_back("10.0." + std::to_string(a) + "." + std::to_string(i + 1));
        many.push_back(Adapter("eth", IF_TYPE_ETHERNET_CSMACD, {}));
        for (const std::string& t : texts)
            many.back().ipv4.push_back(V4(t.c_str()));
    }
    // Each address is followed by a comma, the last one too, and the comma is encoded as %2C. A
    // blank in the version becomes %20 and a plus %2B, because a bare plus in a query can be read
    // as a blank. Without an address the text is empty, rather than a link with an empty ip.
    struct Case
    {
        const char* what;
        std::vector<NetAdapterInfo> adapters;
        std::wstring version;
        std::wstring text;
    } cases[] = {
        {"three addresses on two adapters",
         {Adapter("wlan0", IF_TYPE_IEEE80211, {"192.168.1.23", "192.168.7.2"}),
          Adapter("eth0", IF_TYPE_ETHERNET_CSMACD, {"10.0.0.5"})},
         L"2.4.2",
         page + L"?port=50123&ip=192.168.1.23%2C192.168.7.2%2C10.0.0.5%2C&vform=2.4.2"},
        {"more than ten: the first ten",
         many,
         L"2.4.2",
         page + L"?port=50123&ip=10.0.0.1%2C10.0.0.2%2C10.0.0.3%2C10.0.0.4%2C10.0.1.1%2C10.0.1.2%2C10.0.1.3%2C"
                L"10.0.1.4%2C10.0.2.1%2C10.0.2.2%2C&vform=2.4.2"},
        {"a blank and a plus in the version", {Adapter("eth0", IF_TYPE_ETHERNET_CSMACD, {"10.0.0.5"})},
         L"2.4 beta+1", page + L"?port=50123&ip=10.0.0.5%2C&vform=2.4%20beta%2B1"},
        {"adapters without IPv4", {Adapter("eth0", IF_TYPE_ETHERNET_CSMACD, {})}, L"2.4.2", L""},
        {"no adapters", {}, L"2.4.2", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SPageAndroid::QrCodeText(page, 50123, SPageAndroid::QrAddresses(c.adapters), c.version), c.text)
            << c.what;
}

TEST(AndroidPageCodes, OnlyAnEthernetOrWifiAdapterWithIPv4GivesTheAddress)
{
    struct Case
    {
        const char* what;
        NetAdapterInfo adapter;
        bool given;
        uint32_t address;
    } cases[] = {
        {"Ethernet", Adapter("eth0", IF_TYPE_ETHERNET_CSMACD, {"192.168.1.23", "10.0.0.5"}), true, 0xC0A80117},
        {"Wi-Fi", Adapter("wlan0", IF_TYPE_IEEE80211, {"10.0.0.5"}), true, 0x0A000005},
        {"another type", Adapter("tun0", IF_TYPE_OTHER, {"10.8.0.2"}), false, 0x11111111},
        {"no IPv4", Adapter("eth0", IF_TYPE_ETHERNET_CSMACD, {}), false, 0x11111111},
    };
    for (const Case& c : cases)
    {
        uint32_t address = 0x11111111; // left alone when nothing qualifies
        EXPECT_EQ(SPageAndroid::AdapterIPv4(&c.adapter, address), c.given) << c.what;
        EXPECT_EQ(address, c.address) << c.what;
    }
    uint32_t address = 7;
    EXPECT_FALSE(SPageAndroid::AdapterIPv4(nullptr, address));
    EXPECT_EQ(address, 7u);
}

namespace
{
// The device page's side: the states the Android page reports, in order.
struct ItemLog
{
    std::mutex lock;
    std::vector<std::pair<std::wstring, int>> states;
    std::vector<std::pair<std::wstring, int>> Copy()
    {
        std::lock_guard<std::mutex> guard(lock);
        return states;
    }
};

// Takes the place of the pages other than the Android one. The device page's instance gets the
// log; the others get null and record nothing. Stop and IsStopped answer true at once, so the main
// window has nothing to wait for in them.
class ItemRecordingPage : public CPageHandlerBase
{
public:
    explicit ItemRecordingPage(ItemLog* log) : m_log(log) {}
    bool Stop() override { return true; }
    bool IsStopped() override { return true; }
    bool _HandleEvent(EventArgs*) override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result, DWORD mapId = 0) override
    {
        if (!m_log || mapId != 0 || msg != UM_DEVICE_ITEM_STATE)
            return FALSE;
        // wParam carries the address of the sender's item. Name and state are copied out here, so
        // the log does not depend on how long that item lives.
        const auto* item = reinterpret_cast<const DeviceItem*>(wParam);
        std::lock_guard<std::mutex> guard(m_log->lock);
        m_log->states.emplace_back(item->name, item->state);
        result = 0;
        return TRUE;
    }

private:
    ItemLog* m_log;
};

// Runs the real main window with the real Android page and its server, and recording pages around
// it. The test thread is the UI thread: a call from another thread that needs a window made can
// finish only while this thread handles messages, which is why FromServer and FromServerEnd pump
// while they wait.
class AndroidPage : public DialogKitTest
{
protected:
    void BeforeKit() override
    {
        // Before any thread: the server's announcements stay in the test's own network.
        std::string why;
        // GTEST_SKIP returns from this function alone. The flag stays false in that case, and
        // SetUp and TearDown test it again.
        netns = vnsm_test::EnterNetNamespace(&why);
        if (!netns)
            GTEST_SKIP() << "no network namespace: " << why;
    }
    void SetUp() override
    {
        DialogKitTest::SetUp();
        if (!netns)
            GTEST_SKIP();
        MessageCore::SetLoopEnded(false);
        RegisterProgramClassesAfterWebEngine(); // the real-window control of the mirror windows
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        // The source reads the list through this fixture, so it has to be taken out before the
        // fixture goes; TearDown puts back the one returned here. The list is filled before the
        // main window is made, since the page shows its first code from it.
        previousSource = NetAdapters::SetSource([this] { return Adapters(); });
        SetAdapters({Adapter("wlan0", IF_TYPE_IEEE80211, {"192.168.1.23"}),
                     Adapter("eth0", IF_TYPE_ETHERNET_CSMACD, {"10.0.0.5", "10.0.0.6"})});
        SDlgFrame::SetProgressPauseMs(0);
        // Has to be set before the main window asks for its pages. The window owns what it gets;
        // `page` merely borrows the Android page and is invalid after ReleaseInstance.
        CMainDlg::SetPageMaker(
            [this](CMainDlg::PageKind kind) -> std::unique_ptr<CPageHandlerBase>
            {
                if (kind == CMainDlg::PageAndroid)
                {
                    auto made = std::make_unique<SPageAndroid>();
                    page = made.get();
                    return made;
                }
                return std::make_unique<ItemRecordingPage>(kind == CMainDlg::PageDevice ? &items : nullptr);
            });
        SXmlDoc strings; // the named strings the program loads at start-up
        ASSERT_TRUE(SUiContext::Get().Providers().LoadXml(L"values:string", strings));
        SUiContext::Get().Strings().Init(strings.Child(L"string"));
        main = CMainDlg::GetInstance();
        // No DoModal runs here, so the message that sets the dialog up is sent by hand, and Drain
        // delivers what the set-up posted.
        SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
        Drain();
    }
    void TearDown() override
    {
        if (page)
        {
            // The server ends before the windows go: it may be asking the UI thread for one.
            page->Server().Stop();
            EXPECT_TRUE(page->Server().IsStopped(10000));
        }
        CMainDlg::ReleaseInstance();
        // The maker holds a pointer to this fixture, and the dispatcher's host window has just
        // gone, so both are let go before the next test.
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        SDlgFrame::SetProgressPauseMs(300);
        // previousSource is filled after the skip in SetUp, so without the namespace there is
        // nothing to put back.
        if (netns)
            NetAdapters::SetSource(previousSource);
        DialogKitTest::TearDown();
    }
    static void Drain()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    std::vector<NetAdapterInfo> Adapters()
    {
        std::lock_guard<std::mutex> guard(adaptersLock);
        return adapters;
    }
    void SetAdapters(std::vector<NetAdapterInfo> list)
    {
        std::lock_guard<std::mutex> guard(adaptersLock);
        adapters = std::move(list);
    }
    std::wstring ShownCode()
    {
        std::wstring code;
        for (SWindow* box : main->GetRoot()->FindChildByName(L"wnd_mathcode")->Children())
            code += box->GetWindowText();
        return code;
    }
    std::wstring Port5() const
    {
        wchar_t text[8];
        std::swprintf(text, 8, L"%05u", static_cast<unsigned>(page->GetPort()));
        return text;
    }
    // The server's thread asks for a connection object; this thread serves the UI meanwhile.
    std::shared_ptr<Android::AndroidPlayManager> FromServer(const std::wstring& name, DWORD* asker = nullptr)
    {
        std::shared_ptr<Android::AndroidPlayManager> object;
        std::atomic<bool> done{false};
        const DWORD ui = GetCurrentThreadId();
        // Joining straight away would block both threads, because OnNewConnection has the window
        // made on this one. The pump below serves it instead. `done` is set before WM_NULL is
        // posted, so the wake-up finds the condition true, and `object` is read after the join, so
        // it needs no lock.
        std::thread t(
            [&]
            {
                if (asker)
                    *asker = GetCurrentThreadId();
                object = page->OnNewConnection(name);
                done = true;
                PostThreadMessageW(ui, WM_NULL, 0, 0);
            });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        t.join();
        Drain(); // the request page is posted
        return object;
    }
    void FromServerEnd(Android::AndroidPlayManager* object, const std::wstring& reason)
    {
        std::atomic<bool> done{false};
        const DWORD ui = GetCurrentThreadId();
        std::thread t(
            [&]
            {
                page->OnDisconnected(object, reason, L"Pixel");
                done = true;
                PostThreadMessageW(ui, WM_NULL, 0, 0);
            });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        t.join();
        Drain();
    }
    std::wstring Toast() { return main->GetRoot()->FindChildByName(L"text_result")->GetWindowText(); }
    bool ToastShown() { return main->GetRoot()->FindChildByName(L"wnd_showresult")->IsVisible(); }
    void HideToast()
    {
        main->GetRoot()->FindChildByName(L"wnd_showresult")->SetVisible(FALSE);
        main->GetRoot()->FindChildByName(L"text_result")->SetWindowText(L"");
    }

    bool netns = false;
    ScratchDir dir;
    std::mutex adaptersLock;
    std::vector<NetAdapterInfo> adapters;
    NetAdapters::Source previousSource;
    ItemLog items;
    CMainDlg* main = nullptr;
    SPageAndroid* page = nullptr;
};
} // namespace

TEST_F(AndroidPage, ShowsTheCodeOfTheBestAdapterAndRenewsItWhenTheAddressChanges)
{
    ASSERT_NE(page->GetPort(), 0) << "the server listens";
    // The Wi-Fi adapter is the best one.
    EXPECT_EQ(ShownCode(), L"023" + Port5());
    auto* qr = dynamic_cast<SCtrlImgCore*>(main->GetRoot()->FindChildByName(L"imgcore_qrcode"));
    ASSERT_NE(qr, nullptr);
    EXPECT_NE(qr->Painter().CodePicture(), nullptr) << "a QR code is shown";
    auto* link = dynamic_cast<SLink*>(main->GetRoot()->FindChildByName(L"link_androidlink"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetHref(), L"https://www.example.com/screen-mirroring/android");

    // A notice without a new address leaves the code alone; another notice type does nothing.
    main->GetRoot()->FindChildByName(L"wnd_mathcode")->Children().front()->SetWindowText(L"x");
    SendMessageW(main->m_hWnd, WM_DEVICECHANGE, 5, 0);
    EXPECT_EQ(ShownCode(), L"x23" + Port5());

    SetAdapters({Adapter("eth0", IF_TYPE_ETHERNET_CSMACD, {"10.1.2.9"})});
    SendMessageW(main->m_hWnd, WM_DEVICECHANGE, 7, 0);
    EXPECT_EQ(ShownCode(), L"x23" + Port5());
    SendMessageW(main->m_hWnd, WM_DEVICECHANGE, 5, 0);
    EXPECT_EQ(ShownCode(), L"009" + Port5());

    // The network gone: the code starts with 000, the QR code stays as it was.
    SetAdapters({});
    SendMessageW(main->m_hWnd, WM_DEVICECHANGE, 5, 0);
    EXPECT_EQ(ShownCode(), L"000" + Port5());
    EXPECT_NE(qr->Painter().CodePicture(), nullptr);
}

TEST_F(AndroidPage, APhoneGetsARequestWindowMadeOnTheUiThreadUpToTheDeviceLimit)
{
    DWORD asker = 0;
    std::vector<std::shared_ptr<Android::AndroidPlayManager>> objects;
    objects.push_back(FromServer(L"Pixel 1", &asker));
    ASSERT_NE(objects.back(), nullptr);
    ASSERT_EQ(page->FrameCount(), 1u);

    // The window was made and shown by the UI thread, not by the server's.
    const std::vector<SDlgFrame*> frames = page->GetFrames();
    ASSERT_EQ(frames.size(), 1u);
    SDlgFrame* frame = frames.front();
    // Shows that the request really came from another thread; otherwise the next check, that the
    // window belongs to this one, would prove nothing.
    EXPECT_NE(asker, GetCurrentThreadId());
    EXPECT_EQ(GetWindowThreadProcessId(frame->m_hWnd, nullptr), GetCurrentThreadId());
    EXPECT_TRUE(IsWindowVisible(frame->m_hWnd));
    EXPECT_EQ(frame->FindChildByName<STabCtrl>(L"tab_check")->GetCurSel(), SDlgFrame::PageRequest);
    EXPECT_EQ(frame->FindChildByName(L"edit_devicename")->GetWindowText(), L"[Device: Pixel 1]\u00A0 asks");
    EXPECT_EQ(frame->GetAndroidShare(), objects.front()) << "the server and the window share the object";

    // Pixel 1 is in already, so the loop fills the remaining places without a notice. The phone
    // after that gets null, the count stays at the limit and the notice appears.
    for (int i = 2; i <= CMainDlg::kMaxDevices; ++i)
    {
        objects.push_back(FromServer(L"Pixel " + std::to_wstring(i)));
        ASSERT_NE(objects.back(), nullptr) << i;
    }
    EXPECT_FALSE(ToastShown());
    EXPECT_EQ(FromServer(L"Pixel 6"), nullptr) << "a sixth phone gets no window";
    EXPECT_EQ(page->FrameCount(), static_cast<size_t>(CMainDlg::kMaxDevices));
    EXPECT_TRUE(ToastShown());
    EXPECT_EQ(Toast(), L"The maximum number of devices has been reached");

    // The device page hears of the admitted phones in the order they came; the refused one must
    // leave no entry.
    std::vector<std::pair<std::wstring, int>> want;
    for (int i = 1; i <= CMainDlg::kMaxDevices; ++i)
        want.emplace_back(L"Pixel " + std::to_wstring(i), kDeviceConnecting);
    EXPECT_EQ(items.Copy(), want);
}

TEST_F(AndroidPage, AnUnansweredRequestClosesItsWindowAndLeavesNoEntry)
{
    std::shared_ptr<Android::AndroidPlayManager> object = FromServer(L"Pixel");
    ASSERT_NE(object, nullptr);
    // One second of the kit's clock is one step of the countdown, so the request runs out without
    // waiting in real time.
    for (int tick = 0; tick < SDlgFrame::kCountdownStart; ++tick)
        kit->Advance(1000);
    // The countdown closed the window: its stop thread ended the connection, the page let it go.
    ASSERT_TRUE(PumpUntil([&] { return page->FrameCount() == 0; }));
    const auto states = items.Copy();
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), std::make_pair(std::wstring(L"Pixel"), int(kDeviceConnecting)));
    EXPECT_EQ(states.back(), std::make_pair(std::wstring(L"Pixel"), int(kDeviceRemove)));
    // The server still holds its share and reports the end later: nobody is told any more.
    FromServerEnd(object.get(), L"主动断开");
    // The test's own share kept the object alive after the page dropped its window, so the pointer
    // just passed was still valid.
    EXPECT_FALSE(ToastShown());
    object.reset();

    page->Stop();
    EXPECT_TRUE(page->Server().IsStopped(10000));
    EXPECT_TRUE(page->IsStopped());
}

TEST_F(AndroidPage, TheEndsTheServerReportsShowANoticeUnlessTheUserAskedForThem)
{
    // An empty reason and 主动断开 stand for ends the user asked for and give no notice. The other
    // reason is shown in brackets after the fixed text, with or without a connection object.
    struct Case
    {
        const wchar_t* reason;
        bool withObject;
        const wchar_t* toast; // null: none
    } cases[] = {
        {L"", true, nullptr},
        {L"主动断开", false, nullptr},
        {L"验证过程错误", false, L"Disconnected, please connect again (验证过程错误)"},
        {L"验证过程错误", true, L"Disconnected, please connect again (验证过程错误)"},
    };
    for (const Case& c : cases)
    {
        HideToast();
        vnsm_test::KeyStateTable keys;
        vnsm_test::MemoryClipboard clipboard;
        Android::AndroidPlayManager object(false, keys, clipboard);
        if (c.withObject)
            object.Start(false);
        FromServerEnd(c.withObject ? &object : nullptr, c.reason);
        EXPECT_EQ(ToastShown(), c.toast != nullptr) << c.reason;
        if (c.toast)
            EXPECT_EQ(Toast(), c.toast);
        // With a reason given, the page ends the object itself, so WaitStop returns with no Stop
        // from here. With an empty reason the test stops it, because the object goes out of scope
        // at the end of the round.
        if (c.withObject && *c.reason)
            object.WaitStop(); // its wait for sockets ended: this returns
        else if (c.withObject)
        {
            object.Stop();
            object.WaitStop();
        }
    }
}
