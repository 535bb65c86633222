// The device page on the headless kit with the simulated adb, a fake sysfs tree and uevents sent
// to the device-change watcher: phones coming and going, the rescan burst after a change (one
// scan per tick, ended after its budget), the hint about a phone no program can reach, and the
// entries' windows.
#include "windows/pages/SPageDevice.h"

#include "platform/soui/controls/SListView.h"
#include "platform/win/MessageBox.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SimDevices.h"
#include "tests/support/UiThread.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "utility/MainThreadDispatcher.h"
#include "windows/main/MainDlg.h"
#include "windows/pages/DeviceAdapter.h"
#include "windows/pages/SPageAndroid.h"
#include "windows/pages/SPageIOS.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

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
        for (const char* name : {"VNSM_USB_SYSFS_ROOT", "VNSM_USB_DEVFS_ROOT", "VNSM_UEVENT_SOCKET"})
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
    // tick to end.
    bool ScannedTo(int budget)
    {
        return PumpUntil([&] { return page->GetRescanBudget() == budget; }) && page->WaitScanEnd(10000);
    }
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
    ASSERT_TRUE(PumpUntil([&] { return page->GetRescanBudget() == SPageDevice::kRescanTicks; }));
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
    ASSERT_TRUE(PumpUntil([&] { return page->GetRescanBudget() == SPageDevice::kRescanTicks; }));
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
