// The device page on the headless kit with the simulated adb, a fake sysfs tree and uevents sent
// to the device-change watcher: phones coming and going, the rescan burst after a change (one
// scan per tick, ended after its budget), the hint about a phone no program can reach, and the
// entries' windows.
#include "windows/pages/SPageDevice.h"

#include "mirror/android/AdbClient.h"
#include "platform/soui/controls/SListView.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/MessageBox.h"
#include "platform/win/ShellExecute.h"
#include "tests/support/BonjourService.h"
#include "tests/support/FakeUsbSysfs.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TestEvent.h"
#include "tests/support/TestProductService.h"
#include "tests/support/UiThread.h"
#include "tests/ui/dialogs/PostedSteps.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "utility/MainThreadDispatcher.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/pages/DeviceAdapter.h"
#include "windows/pages/SPageAndroid.h"
#include "windows/pages/SPageIOS.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace SOUI;
namespace fs = std::filesystem;

namespace
{
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class DevicePage : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        ::setenv("VNSM_USB_SYSFS_ROOT", (dir.Path() / "sysfs").c_str(), 1);
        ::setenv("VNSM_USB_DEVFS_ROOT", (dir.Path() / "devfs").c_str(), 1);
        ::setenv("VNSM_UEVENT_SOCKET", (dir.Path() / "uevents").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "platform").c_str(), 1);
        ::setenv("VNSM_SIM_DIR", dir.Path().c_str(), 0); // a test's simulated devices keep theirs
        vnsm_test::PutBonjourService(SERVICE_RUNNING); // the iPhone page starts its receiver at once
        // The program's firewall rules are in place: the main window's start-up asks nothing.
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules());
        fs::create_directories(dir.Path() / "sysfs");
        previous = MessageBoxService::SetHandler([](const MessageBoxService::Call&) { return IDOK; });
        CMainDlg::SetPageMaker(
            [this](CMainDlg::PageKind kind) -> std::unique_ptr<CPageHandlerBase>
            {
                if (kind == CMainDlg::PageAndroid)
                    return std::make_unique<SPageAndroid>();
                if (kind == CMainDlg::PageIOS)
                    return std::make_unique<SPageIOS>();
                auto made = std::make_unique<SPageDevice>();
                page = made.get();
                return made;
            });
    }
    void TearDown() override
    {
        CMainDlg::ReleaseInstance();
        CMainDlg::SetPageMaker(nullptr);
        CMainThreadDispatcher::GetInstance().SetHostWnd(nullptr);
        MessageBoxService::SetHandler(previous);
        for (const char* name : {"VNSM_USB_SYSFS_ROOT", "VNSM_USB_DEVFS_ROOT", "VNSM_UEVENT_SOCKET", "VNSM_PLATFORM_ROOT",
                                 "VNSM_ELEVATE", "VNSM_SIM_DIR"})
            ::unsetenv(name);
        DialogKitTest::TearDown();
    }

    // A phone on USB whose ADB interface the kernel lists; `reachable` gives it its device node.
    void PlugAdbInterface(bool reachable)
    {
        const fs::path device = dir.Path() / "sysfs" / "1-2";
        WriteFile(device / "idVendor", "18d1\n");
        WriteFile(device / "idProduct", "4ee7\n");
        WriteFile(device / "product", "Pixel Sim\n");
        WriteFile(device / "busnum", "1\n");
        WriteFile(device / "devnum", "5\n");
        WriteFile(device / "1-2:1.1" / "bInterfaceNumber", "01\n");
        WriteFile(device / "1-2:1.1" / "interface", "ADB Interface\n");
        if (reachable)
            WriteFile(dir.Path() / "devfs" / "001" / "005", "");
    }
    void SendUevent(const std::string& action)
    {
        const std::string text = action + "@/devices/usb1/1-2" + '\0' + "ACTION=" + action + '\0' +
                                 "SUBSYSTEM=usb" + '\0' + "DEVTYPE=usb_device" + '\0';
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::strcpy(to.sun_path, (dir.Path() / "uevents").c_str());
        EXPECT_EQ(::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    // Waits until the burst's budget is down to `budget`, then for the scan that sent the last
    // tick to end. A scan runs several adb commands: the bound is for a failure on a busy machine.
    bool ScannedTo(int budget)
    {
        return PumpUntil([&] { return page->GetRescanBudget() == budget; }, kScanBound) &&
               page->WaitScanEnd(static_cast<unsigned>(std::chrono::milliseconds(kScanBound).count()));
    }
    static constexpr std::chrono::seconds kScanBound{180};
    std::string Serials()
    {
        std::string out;
        for (const DeviceItem& d : page->GetAdapter()->Wired())
            out += (out.empty() ? "" : " ") + std::string(d.serial.begin(), d.serial.end());
        return out;
    }
    SStringW Text(const wchar_t* name) { return CMainDlg::GetInstance()->GetRoot()->FindChildByName(name)->GetWindowText(); }
    bool Shown(const wchar_t* name) { return CMainDlg::GetInstance()->GetRoot()->FindChildByName(name)->IsVisible(); }

    vnsm_test::SimDevices sim; // before any adb runs
    ScratchDir dir;
    MessageBoxService::Handler previous;
    SPageDevice* page = nullptr;
};
} // namespace

TEST_F(DevicePage, PhonesComeAndGoWithDeviceChangesAndTheBurstScansOncePerTickUntilItsBudgetIsUsed)
{
    sim.Write("devices.txt", "FAKE0001\tdevice\n");
    CMainDlg* dlg = CMainDlg::GetInstance();
    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->GetAdapter(), nullptr) << "the page layout has its list";
    // The first scan ends with a tick of its own that shows what it found.
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 1));
    dlg->GetSetting().m_autowifiadb = false;
    EXPECT_EQ(Serials(), "FAKE0001");
    EXPECT_EQ(sim.CountAdbCalls("devices"), 1);
    EXPECT_EQ(Text(L"link_installdev"), L"Connected but not recognised?");
    EXPECT_EQ(Text(L"btn_checkdevice"), L"1 devices recognised");
    EXPECT_FALSE(Shown(L"wnd_device"));

    // A second phone, whose ADB interface no program here may open, is plugged in.
    sim.Write("devices.txt", "FAKE0001\tdevice\nFAKE0002\tdevice\nFAKE0003\tunauthorized\n");
    PlugAdbInterface(false);
    SendUevent("add");
    ASSERT_TRUE(PumpUntil([&] { return page->GetRescanBudget() == SPageDevice::kRescanTicks; }, kScanBound));
    EXPECT_EQ(Text(L"link_installdev"), L"A device has no driver");

    // Each tick scans once (its own end tick starts none) until ticks and ends used up the budget.
    for (int tick = 1; tick <= SPageDevice::kRescanTicks / 2; ++tick)
    {
        kit->Advance(1000);
        ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 2 * tick)) << "tick " << tick;
        EXPECT_EQ(sim.CountAdbCalls("devices"), 1 + tick) << "tick " << tick;
    }
    EXPECT_EQ(Serials(), "FAKE0001 FAKE0002") << "an unauthorised phone is not listed";
    EXPECT_EQ(Text(L"btn_checkdevice"), L"2 devices recognised");
    kit->Advance(1000);
    EXPECT_TRUE(page->IsStopped()) << "the timer is gone: no scan started";
    EXPECT_EQ(sim.CountAdbCalls("devices"), 1 + SPageDevice::kRescanTicks / 2);

    // The first phone goes; the other's interface got its node.
    sim.Write("devices.txt", "FAKE0002\tdevice\n");
    PlugAdbInterface(true);
    SendUevent("remove");
    ASSERT_TRUE(PumpUntil([&] { return page->GetRescanBudget() == SPageDevice::kRescanTicks; }, kScanBound));
    EXPECT_EQ(Text(L"link_installdev"), L"Connected but not recognised?");
    kit->Advance(1000);
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 2));
    EXPECT_EQ(Serials(), "FAKE0002");

    // All gone: the empty-list picture shows and the count button hides.
    sim.Write("devices.txt", "");
    kit->Advance(1000);
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 4));
    EXPECT_EQ(Serials(), "");
    EXPECT_TRUE(Shown(L"wnd_device"));
    EXPECT_FALSE(Shown(L"btn_checkdevice"));
}


namespace
{
// Answers the next message box with its primary button once it is open (the step runs inside the
// box's own loop; until then it comes round again). `seen` gets the box's texts.
void AnswerNextBox(PostedSteps& steps, std::wstring& seen)
{
    steps.Post(
        [&steps, &seen]
        {
            for (SHostWnd* host : SHostWnd::Hosts())
                if (auto* box = dynamic_cast<SDlgTipChina*>(host))
                {
                    for (const wchar_t* name : {L"btn_ok", L"btn_no"})
                        if (SWindow* b = box->FindChildByName(name))
                            seen += b->GetWindowText() + L"|";
                    box->FindChildByName(L"btn_ok")->FireCommand();
                    return;
                }
            AnswerNextBox(steps, seen);
        });
}
} // namespace

// No adb beside the program nor on PATH: the empty list says that adb is missing (not that no
// phone is there) and the log says so once, not at every scan. With adb on PATH again a refresh
// lists the phone, and a list without phones is only empty.
TEST_F(DevicePage, WithoutAdbTheEmptyListAndTheLogSayThatAdbIsMissing)
{
    const fs::path bin = dir.Path() / "path-bin";
    fs::create_directories(bin);
    const char* path = std::getenv("PATH");
    struct RestorePath
    {
        std::string saved;
        ~RestorePath() { ::setenv("PATH", saved.c_str(), 1); }
    } restorePath{path ? path : ""};
    ::setenv("PATH", bin.c_str(), 1);
    Android::SetAdbPath(L"adb.exe"); // the program's own name for it
    std::mutex saidLock;
    std::vector<std::wstring> said;
    struct RestoreSink
    {
        DebugOutput::Sink old;
        ~RestoreSink() { DebugOutput::SetSink(old); }
    } restoreSink{DebugOutput::SetSink(
        [&](const std::wstring& line)
        {
            std::lock_guard<std::mutex> guard(saidLock);
            if (line.find(L"adb") != std::wstring::npos)
                said.push_back(line);
        })};
    const auto adbLines = [&]
    {
        std::lock_guard<std::mutex> guard(saidLock);
        return said;
    };
    const auto emptyText = [&]() -> std::wstring
    {
        SWindow* text = CMainDlg::GetInstance()->GetRoot()->FindChildByName(L"txt_nodevice");
        return text ? std::wstring(text->GetWindowText()) : L"(no such control)";
    };
    const std::wstring noAdb = L"adb was not found, so Android phones on USB cannot be listed. Install the adb "
                               L"package (sudo apt install adb), then press Refresh";

    sim.Write("devices.txt", "FAKE0001\tdevice\n");
    CMainDlg* dlg = CMainDlg::GetInstance();
    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 1));
    KillTimer(dlg->m_hWnd, TIMER_USB_RESCAN); // one scan per refresh from here
    SWindow* refresh = dlg->GetRoot()->FindChildByName(L"btn_flush");
    EXPECT_EQ(Serials(), "");
    EXPECT_TRUE(Shown(L"wnd_device"));
    EXPECT_EQ(emptyText(), noAdb);
    refresh->FireCommand();
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 2));
    EXPECT_EQ(emptyText(), noAdb);
    ASSERT_EQ(adbLines().size(), 1u) << ::testing::PrintToString(adbLines());
    EXPECT_EQ(adbLines()[0].rfind(L"Err:adb was not found (as \"adb.exe\", beside the program or on PATH)", 0), 0u)
        << ::testing::PrintToString(adbLines());
    EXPECT_EQ(sim.CountAdbCalls("devices"), 0);

    // adb is installed: the next refresh lists the phone.
    fs::create_symlink(vnsm_test::BinProgram("fake-adb"), bin / "adb");
    refresh->FireCommand();
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 3));
    EXPECT_EQ(Serials(), "FAKE0001");
    EXPECT_FALSE(Shown(L"wnd_device"));

    // The phone goes: the list is only empty.
    sim.Write("devices.txt", "");
    refresh->FireCommand();
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 4));
    EXPECT_TRUE(Shown(L"wnd_device"));
    EXPECT_EQ(emptyText(), L"No devices to mirror yet");
    EXPECT_EQ(adbLines().size(), 2u) << ::testing::PrintToString(adbLines());
}

TEST_F(DevicePage, AnAgentTaskStillRunningKeepsThePageFromCountingAsStopped)
{
    vnsm_test::FakeUsbSysfs usb(dir.Path() / "usb");
    vnsm_test::FakeUsbDevice phone;
    phone.serial = "00008110000A1B2C3D4E5F60";
    usb.AddDevice(phone);
    usb.AddInterface(phone.name, 0, "");
    // The agent's stand-in writes its arguments down and ends when the test opens its gate.
    const fs::path gate = dir.Path() / "gate", args = dir.Path() / "agent-args";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    WriteFile(dir.Path() / "elevate.sh", "#!/bin/sh\nshift\nprintf '%s\\n' \"$@\" > '" + args.string() +
                                             ".tmp'\nmv '" + args.string() + ".tmp' '" + args.string() +
                                             "'\ncat '" + gate.string() + "' > /dev/null\n");
    fs::permissions(dir.Path() / "elevate.sh", fs::perms::owner_all);
    ::setenv("VNSM_ELEVATE", (dir.Path() / "elevate.sh").c_str(), 1);

    CMainDlg* dlg = CMainDlg::GetInstance();
    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 1));
    ASSERT_EQ(page->GetAdapter()->Wired().size(), 1u);
    const DeviceItem& entry = page->GetAdapter()->Wired()[0];
    ASSERT_TRUE(entry.iPhone && entry.driverMissing);
    EXPECT_TRUE(page->IsStopped());

    // "Install driver": the agent runs for the phone.
    PostedSteps steps;
    std::wstring offered;
    AnswerNextBox(steps, offered);
    EXPECT_EQ(SendMessageW(dlg->m_hWnd, UM_DEVICE_ITEM_CONNECT, 0, static_cast<LPARAM>(entry.key)), 1);
    EXPECT_EQ(offered, L"Install driver|Cancel|");
    // The box's loop was this thread's outermost: reopen the thread to sends, as the program's
    // own loop around it would keep it.
    MessageCore::SetLoopEnded(false);
    ASSERT_TRUE(TestMedia::WaitUntil([&] { return fs::exists(args); }, 180000));
    std::ifstream in(args);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("--type=install_libusbwin32\n--serial=00008110000A1B2C3D4E5F60\n"), std::string::npos) << text;
    EXPECT_FALSE(page->IsStopped()) << "the agent task still runs";

    // The agent ends: the page rescans and says the driver is in place; then it is stopped.
    std::wstring told;
    AnswerNextBox(steps, told);
    // The agent opens its gate right after writing its arguments.
    const int writer = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ::close(writer);
    // The step that answers comes round until the box is open: one message at a time, so the
    // check runs between them.
    for (long i = 0; i < 200000000L && told.empty(); ++i)
    {
        MSG msg;
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
            break;
        DispatchMessageW(&msg);
    }
    ASSERT_FALSE(told.empty());
    // That box's loop was the outermost too: the next test's sends must reach this thread.
    MessageCore::SetLoopEnded(false);
    EXPECT_EQ(told, L"OK|Cancel|");
    EXPECT_TRUE(TestMedia::WaitUntil([&] { return page->IsStopped(); }, 180000));
}

TEST_F(DevicePage, OnAnArm64MachineAnIPhoneWithoutItsDriverOffersTheFeedbackPageAndRunsNoAgent)
{
    ::setenv("VNSM_MACHINE_ARCH", "aarch64", 1);
    vnsm_test::FakeUsbSysfs usb(dir.Path() / "usb");
    vnsm_test::FakeUsbDevice phone;
    phone.serial = "00008110000A1B2C3D4E5F60";
    usb.AddDevice(phone);
    usb.AddInterface(phone.name, 0, "");
    // Any agent run would write its arguments down.
    const fs::path args = dir.Path() / "agent-args";
    WriteFile(dir.Path() / "elevate.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args.string() + "'\n");
    fs::permissions(dir.Path() / "elevate.sh", fs::perms::owner_all);
    ::setenv("VNSM_ELEVATE", (dir.Path() / "elevate.sh").c_str(), 1);
    std::vector<std::string> opened;
    const ShellExecuteService::Handler before = ShellExecuteService::SetHandler(
        [&](const ShellExecuteService::Call& call, const std::vector<std::string>&)
        {
            opened.push_back(std::string(call.file.begin(), call.file.end()));
            return true;
        });

    CMainDlg* dlg = CMainDlg::GetInstance();
    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 1));
    ASSERT_EQ(page->GetAdapter()->Wired().size(), 1u);
    const DeviceItem& entry = page->GetAdapter()->Wired()[0];
    ASSERT_TRUE(entry.iPhone && entry.driverMissing);
    PostedSteps steps;
    std::wstring offered;
    AnswerNextBox(steps, offered);
    EXPECT_EQ(SendMessageW(dlg->m_hWnd, UM_DEVICE_ITEM_CONNECT, 0, static_cast<LPARAM>(entry.key)), 1);
    MessageCore::SetLoopEnded(false);
    ShellExecuteService::SetHandler(before);
    ::unsetenv("VNSM_MACHINE_ARCH");
    EXPECT_EQ(offered, L"Feedback|Cancel|");
    EXPECT_EQ(opened, std::vector<std::string>{"https://selvarinth.invalid/community"});
    EXPECT_TRUE(page->IsStopped()) << "no agent task was started";
    EXPECT_FALSE(fs::exists(args)) << "the agent ran";
}

TEST_F(DevicePage, AnEntryInErrorForgetsItsStoppedWindowAndAPressActsOnTheEntryPressed)
{
    // Two phones; the server file is missing, so a launch fails and its entry shows the error.
    sim.Write("devices.txt", "FAKE0001\tdevice\nFAKE0002\tdevice\n");
    CMainDlg* dlg = CMainDlg::GetInstance();
    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 1));
    dlg->GetSetting().m_autowifiadb = false;
    ASSERT_EQ(Serials(), "FAKE0001 FAKE0002");
    DeviceAdapter* list = page->GetAdapter();
    const std::uint64_t second = list->Wired()[1].key;

    // A press on the second row whose entry a rebuild has moved to the first place meanwhile:
    // the entry pressed connects, not the one now at its position.
    sim.Write("devices.txt", "FAKE0002\tdevice\nFAKE0001\tdevice\n");
    list->Wired().erase(list->Wired().begin()); // as a scan that lost the first phone for a moment
    EXPECT_EQ(SendMessageW(dlg->m_hWnd, UM_DEVICE_ITEM_CONNECT, 1, static_cast<LPARAM>(second)), 0);
    ASSERT_EQ(list->FindByKey(second), 0);
    DeviceItem& entry = list->Wired()[0];
    EXPECT_EQ(entry.serial, L"FAKE0002");
    ASSERT_NE(entry.frame, nullptr);
    SDlgFrame* frame = entry.frame;
    EXPECT_EQ(entry.state, kDeviceConnecting);

    // The launch fails: the entry is in error and keeps its window, which shows the failure.
    ASSERT_TRUE(PumpUntil([&] { return list->FindByKey(second) >= 0 && list->Wired()[list->FindByKey(second)].state == kDeviceError; },
                          kScanBound));
    EXPECT_EQ(list->Wired()[list->FindByKey(second)].frame, frame);

    // The user closes that window: once it has stopped, the entry no longer names it.
    PostMessageW(frame->m_hWnd, UM_FRAME_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return SendMessageW(dlg->m_hWnd, UM_HAS_FRAMES, 0, 0) == 1; }, kScanBound));
    const DeviceItem& failed = list->Wired()[list->FindByKey(second)];
    EXPECT_EQ(failed.state, kDeviceError) << "the error stays until a refresh";
    EXPECT_EQ(failed.frame, nullptr) << "a later window may get the stopped one's address";

    // Refresh: the entry is idle again and nothing is asked to close.
    MSG msg;
    while (PeekMessageW(&msg, dlg->m_hWnd, UM_FRAME_ACTIVATE, UM_FRAME_ACTIVATE, PM_REMOVE))
    {
    }
    CMainDlg::GetInstance()->GetRoot()->FindChildByName(L"btn_flush")->FireCommand();
    EXPECT_FALSE(PeekMessageW(&msg, dlg->m_hWnd, UM_FRAME_ACTIVATE, UM_FRAME_ACTIVATE, PM_NOREMOVE));
    EXPECT_EQ(list->Wired()[list->FindByKey(second)].state, kDeviceIdle);
}

TEST_F(DevicePage, AScanEndsWhileTheUiThreadWaitsForItSoThePageCanGoMidScan)
{
    sim.Write("devices.txt", "FAKE0001\tdevice\n");
    CMainDlg* dlg = CMainDlg::GetInstance();
    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 1));

    // A refresh starts a scan; the UI thread then waits without serving anything, as the page's
    // destructor does when the main window goes. The scan must not need this thread to end.
    CMainDlg::GetInstance()->GetRoot()->FindChildByName(L"btn_flush")->FireCommand();
    ASSERT_TRUE(page->WaitScanEnd(static_cast<unsigned>(std::chrono::milliseconds(kScanBound).count())));
    // Its result is shown once the UI thread serves its messages again.
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 2));
    EXPECT_EQ(Serials(), "FAKE0001");
    EXPECT_EQ(sim.CountAdbCalls("devices"), 2);
}

// A phone plugged while a scan runs that has read the list already: the Refresh pressed then
// shows it once that scan is over, with no burst tick to come after.
TEST_F(DevicePage, ARefreshDuringAScanScansAgainWhenItEnds)
{
    sim.Write("devices.txt", "FAKE0001\tdevice\n");
    CMainDlg* dlg = CMainDlg::GetInstance();
    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 1));
    KillTimer(dlg->m_hWnd, TIMER_USB_RESCAN); // as once the burst is over
    ASSERT_EQ(Serials(), "FAKE0001");

    sim.Write("hold.devices", "");
    SWindow* refresh = dlg->GetRoot()->FindChildByName(L"btn_flush");
    refresh->FireCommand();
    ASSERT_TRUE(sim.WaitForLine("held.devices", "devices", static_cast<int>(std::chrono::milliseconds(kScanBound).count())))
        << "the scan read the list";
    sim.Write("devices.txt", "FAKE0001\tdevice\nFAKE0002\tdevice\n");
    refresh->FireCommand();
    fs::remove(sim.PathOf("hold.devices"));
    EXPECT_TRUE(PumpUntil([&] { return Serials() == "FAKE0001 FAKE0002"; }, kScanBound)) << Serials();
    EXPECT_TRUE(page->WaitScanEnd(static_cast<unsigned>(std::chrono::milliseconds(kScanBound).count())));
    EXPECT_EQ(sim.CountAdbCalls("devices"), 3) << "one scan more, not one per press";
}

TEST_F(DevicePage, AWindowReportsTheMirrorSettingsAtItsFirstPictureAndItsUsageAtItsEnd)
{
    TestProductService service;
    service.statSwitch = L"1";
    sim.Write("devices.txt", "FAKE0001\tdevice\n");
    CMainDlg* dlg = CMainDlg::GetInstance();
    SendMessageW(dlg->m_hWnd, WM_INITDIALOG, 0, 0);
    ASSERT_TRUE(ScannedTo(SPageDevice::kRescanTicks - 1));
    dlg->GetSetting().m_resoulution = 1;
    dlg->GetSetting().m_framenum = 1;
    ASSERT_EQ(Serials(), "FAKE0001");
    ASSERT_EQ(SendMessageW(dlg->m_hWnd, UM_DEVICE_ITEM_CONNECT, 0, 0), 0);
    SDlgFrame* frame = page->GetAdapter()->Wired()[0].frame;
    ASSERT_NE(frame, nullptr);

    // The window's notices, as its connection sends them, before the launch's own outcome.
    SendMessageW(dlg->m_hWnd, UM_MIRROR_STARTED, reinterpret_cast<WPARAM>(frame), 0);
    SendMessageW(dlg->m_hWnd, UM_MIRROR_STOPPED, reinterpret_cast<WPARAM>(frame), 0);
    const std::vector<TestProductService::Event> events = service.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, L"1");
    EXPECT_EQ(
        events[0].json,
        LR"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"60","platform":"Android","resolution":"720P"},"type":"process","window":"MainWnd"})");
    EXPECT_EQ(events[1].kind, L"1");
    EXPECT_NE(events[1].json.find(LR"("collect_module":"click_sub")"), std::wstring::npos) << events[1].json;
    EXPECT_NE(events[1].json.find(LR"("window":"FrameWnd")"), std::wstring::npos) << events[1].json;
    EXPECT_NE(events[1].json.find(LR"("platform":"Android")"), std::wstring::npos) << events[1].json;
    ASSERT_TRUE(PumpUntil([&] { return SendMessageW(dlg->m_hWnd, UM_HAS_FRAMES, 0, 0) == 1; }, kScanBound));
}

// The AirPlay library here is the stand-in, which serves simulated iPhones on loopback only: the
// iPhone and USB pages keep their steps and say under them, whole and in the user's language,
// that no real iPhone gets through.
TEST_F(DevicePage, TheIPhoneAndUsbPagesSayUnderTheirStepsThatOnlySimulatedIPhonesConnect)
{
    struct Row
    {
        const wchar_t* button;
        const wchar_t* note;
        const wchar_t* steps; // the last step text the note follows
        const wchar_t* text;
    };
    const Row rows[] = {
        {L"btn_ios", L"txt_ios_simulated",
         L"1. Open Control Center  2. Tap Screen Mirroring  3. Choose the computer whose name starts with [Qv]",
         L"Real iPhones cannot reach this computer's receiver on Linux yet; only simulated iPhones connect."},
        {L"btn_usb", L"txt_usb_simulated", L"Connect the phone with a USB cable and turn on USB debugging on the phone",
         L"Real iPhones cannot be mirrored over USB on Linux yet; only simulated iPhones connect."},
    };
    CMainDlg* main = CMainDlg::GetInstance();
    SendMessageW(main->m_hWnd, WM_INITDIALOG, 0, 0);
    ShowWindow(main->m_hWnd, SW_SHOWNORMAL);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(WideToUtf8(row.note));
        main->GetRoot()->FindChildByName(row.button)->FireCommand();
        SWindow* note = main->GetRoot()->FindChildByName(row.note);
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->IsVisible(TRUE));
        EXPECT_EQ(std::wstring(note->GetWindowText().c_str()), row.text);
        // Under the steps, whole.
        SWindow* steps = nullptr;
        std::function<void(SWindow*)> find = [&](SWindow* w)
        {
            if (std::wstring(w->GetWindowText().c_str()) == row.steps)
                steps = w;
            for (SWindow* child : w->Children())
                find(child);
        };
        find(note->GetParent());
        ASSERT_NE(steps, nullptr) << "no step text on the page";
        EXPECT_GE(note->GetWindowRect().top, steps->GetWindowRect().bottom);
        EXPECT_GT(note->GetWindowRect().Height(), 0);
        for (const STextCut& cut : main->FindTextCuts())
            EXPECT_NE(std::wstring(cut.text.c_str()), row.text) << "drawn cut in " << cut.box.Width() << " x "
                                                                << cut.box.Height();
    }
}
