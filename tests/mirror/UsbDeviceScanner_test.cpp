/*
 * Tests the search for iPhones on a fake USB device tree, the installation of the libusb0 driver
 * through a recording back end, and the check for Apple's service against a service table. The
 * fixtures build up in layers: the first supplies devices and a name lookup, the second adds what
 * the installation tests need, and a separate one swaps in the service table. Hooks and sinks set
 * by a test capture its local variables, so they are put back before those go out of scope.
 */
#include "mirror/ios/UsbDeviceScanner.h"

#include "mirror/ios/CheckAppleMobileService.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/UsbDriverStore.h"
#include "tests/support/FakeUsbSysfs.h"
#include "tests/support/RecordingWdiBackend.h"
#include "tests/support/UsbSysfsFixture.h"
#include "utility/FilePath.h"
#include "utility/TextConv.h"
#include "utility/TranslateText.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>

using vnsm_test::FakeUsbDevice;
using vnsm_test::FakeUsbSysfs;
using vnsm_test::RecordingWdiBackend;
using vnsm_test::ScopedWdiBackend;

namespace
{
// Follows the name of each listed phone that is not on libusb0; a phone that has the driver is
// listed without it.
const std::wstring kNoDriver = L"(未安装驱动)";
// A serial of 24 characters is listed unchanged, but looked up with a hyphen after the eighth:
// 00008030-001A2C3E0E88802E.
const std::string kSerial24 = "00008030001A2C3E0E88802E";
// Written in upper case on purpose: the scan lists and looks up this one in lower case.
const std::string kSerial40 = "A1B2C3D4E5F60718293A4B5C6D7E8F9012345678";

class UsbDeviceScannerTest : public UsbSysfsFixture
{
protected:
    void SetUp() override
    {
        UsbSysfsFixture::SetUp();
        // Takes the place of the real name lookup and notes each id asked for. False means the
        // phone is not paired; true with the name left alone means paired but nameless, in which
        // case the UDID stays as the name.
        m_scanner.SetNamer(
            [this](const std::string& id, std::wstring& name)
            {
                std::lock_guard lock(m_lock);
                m_lookups.push_back(id);
                auto it = m_names.find(id);
                if (it == m_names.end())
                    return false;
                if (!it->second.empty())
                    name = it->second;
                return true;
            });
    }
    // A phone as the kernel lists it: the device bound to "usb", its interfaces to Apple's
    // drivers or to none.
    void AddPhone(const std::string& name, const std::string& serial, const std::string& driver = "usb")
    {
        FakeUsbDevice d;
        d.name = name;
        d.serial = serial;
        d.ownDriver = driver;
        m_sysfs->AddDevice(d);
        m_sysfs->AddInterface(name, 0, "");
        m_sysfs->AddInterface(name, 1, "ipheth");
    }
    // The store entry is keyed by the serial as the device reports it, so the case must match the
    // one given to AddPhone. A failed ASSERT leaves only this helper, not the test that called it.
    void AssignLibusb0(const std::string& serial)
    {
        ASSERT_EQ(UsbDriverStore::Assign({"USB\\VID_05AC&PID_12A8\\" + serial, "libusb0", ""}), 0);
    }
    std::vector<IOS::IPhoneDeviceInfo> Scan()
    {
        // EXPECT rather than ASSERT, because a fatal check returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(m_scanner.ScanDevices());
        return m_scanner.GetDevices();
    }
    std::vector<std::string> Lookups()
    {
        std::lock_guard lock(m_lock);
        return m_lookups;
    }

    IOS::UsbDeviceScanner m_scanner;
    std::mutex m_lock;
    std::vector<std::string> m_lookups;
    std::map<std::string, std::wstring> m_names; // lookup id -> name ("" : paired, no name)
};

TEST_F(UsbDeviceScannerTest, NoAppleDeviceGivesAnEmptyList)
{
    FakeUsbDevice android;
    android.vendorId = "18d1";
    android.serial = "R58M";
    m_sysfs->AddDevice(android);
    EXPECT_TRUE(Scan().empty());
    // The vendor id must rule a device out before the lookup, so no id may have been asked for.
    EXPECT_TRUE(Lookups().empty());
}

TEST_F(UsbDeviceScannerTest, ListsEachPhoneWithItsLookupNameAndDriverState)
{
    // The four phones cover a serial of 40 characters, one of 24, one with the driver and one too
    // short for either form. They are added in another order than the one expected, so the sorting
    // is tested as well.
    AddPhone("1-1", kSerial40);
    AddPhone("1-2", kSerial24);
    AddPhone("1-3", "0123456789abcdef0123456789abcdef01234567");
    AddPhone("1-4", "SHORT", "usbccgp"); // as Windows binds a composite device
    AssignLibusb0("0123456789abcdef0123456789abcdef01234567");
    m_names["00008030-001A2C3E0E88802E"] = L"Anna’s iPhone";
    m_names["0123456789abcdef0123456789abcdef01234567"] = L"";

    const auto devices = Scan();
    // Fatal, since the loop below indexes the expected rows by the position in this list.
    ASSERT_EQ(devices.size(), 4u);
    struct Expect
    {
        std::string udid;
        std::wstring name;
        bool libusb0;
        bool paired;
    } expected[] = {
        // Ascending by serial, as listed.
        {kSerial24, L"Anna’s iPhone" + kNoDriver, false, true},
        {"0123456789abcdef0123456789abcdef01234567", L"0123456789abcdef0123456789abcdef01234567", true, true},
        {"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", L"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678" + kNoDriver,
         false, false},
        {"short", L"short" + kNoDriver, false, false},
    };
    for (size_t i = 0; i < devices.size(); ++i)
    {
        SCOPED_TRACE(expected[i].udid);
        EXPECT_EQ(WideToUtf8(devices[i].udid), expected[i].udid);
        EXPECT_EQ(devices[i].name, expected[i].name);
        EXPECT_EQ(devices[i].libusb0, expected[i].libusb0);
        EXPECT_EQ(devices[i].paired, expected[i].paired);
    }
    // One lookup for each phone, in list order, including the one that already has libusb0.
    EXPECT_EQ(Lookups(), (std::vector<std::string>{"00008030-001A2C3E0E88802E",
                                                   "0123456789abcdef0123456789abcdef01234567",
                                                   "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", "short"}));

    // A later scan replaces the list.
    m_sysfs->Remove("1-1");
    m_sysfs->Remove("1-4");
    // Four phones less two gives 2; a scan that added to the old list would give 6.
    EXPECT_EQ(Scan().size(), 2u);
}

TEST_F(UsbDeviceScannerTest, TheMissingDriverNoteIsTranslated)
{
    AddPhone("1-1", kSerial24);
    std::wstring context;
    auto previous = SetTranslateHook(
        [&](const std::wstring& c, const std::wstring& text)
        {
            context = c;
            return text == kNoDriver ? std::wstring(L" (no driver)") : text;
        });
    const auto devices = Scan();
    // Put back before the fatal check, which could otherwise leave the test with a hook that
    // refers to the dead context variable.
    SetTranslateHook(previous);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, Utf8ToWide(kSerial24) + L" (no driver)");
    EXPECT_EQ(context, L"text");
}

// The real library: without usbmuxd the device cannot be opened, at once, so the name stays
// the UDID and the phone unpaired.
TEST_F(UsbDeviceScannerTest, WithoutUsbmuxdTheNameIsTheUdid)
{
    // Names a socket in the test's own folder that nothing creates, so a usbmuxd running on the
    // machine cannot answer. It must be set before the scan and is removed before the first fatal
    // check.
    setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + PathIn("no-usbmuxd")).c_str(), 1);
    AddPhone("1-1", kSerial24);
    // A scanner of its own, because the fixture's has a namer set and would not reach the library.
    IOS::UsbDeviceScanner scanner;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(scanner.ScanDevices());
    const auto took = std::chrono::steady_clock::now() - start;
    unsetenv("USBMUXD_SOCKET_ADDRESS");
    const auto devices = scanner.GetDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, Utf8ToWide(kSerial24) + kNoDriver);
    EXPECT_FALSE(devices[0].paired);
    EXPECT_LT(took, std::chrono::seconds(5)); // an upper bound only: no time-out is waited for
}

TEST_F(UsbDeviceScannerTest, ReadPipeTakesWhatWaitsWithoutBlocking)
{
    CAnonymousPipe pipe;
    std::stringstream text;
    IOS::UsbDeviceScanner::ReadPipe(text, pipe.GetReadHandle()); // nothing there: returns at once
    EXPECT_EQ(text.str(), "");
    DWORD written = 0;
    // 17 is the length of the text without a terminator. The second line has no line break, yet it
    // must be taken at once, and the "!" written later must be appended directly to it.
    ASSERT_TRUE(WriteFile(pipe.GetWriteHandle(), "line one\nline two", 17, &written, nullptr));
    IOS::UsbDeviceScanner::ReadPipe(text, pipe.GetReadHandle());
    ASSERT_TRUE(WriteFile(pipe.GetWriteHandle(), "!", 1, &written, nullptr));
    IOS::UsbDeviceScanner::ReadPipe(text, pipe.GetReadHandle());
    EXPECT_EQ(text.str(), "line one\nline two!");
    pipe.Close();
}

class UsbDriverInstallTest : public UsbDeviceScannerTest
{
protected:
    std::string DriverFolder()
    {
        std::wstring folder;
        EXPECT_TRUE(GetModuleDir(folder));
        // The folder name is appended without a separator, so GetModuleDir has to end its result
        // with one.
        return WideToUtf8(folder) + "usb_driver";
    }
};

// The node to receive the driver is chosen by the driver it has now. In the third phone, USBSTOR
// on interface 1 wins over the bare device node and ipheth before it, and hidusb on interface 2
// does not displace it. In the second, ipheth does not outrank a node without a driver.
TEST_F(UsbDriverInstallTest, ChoosesTheSystemDriversNodeWithTheLibusb0Options)
{
    AddPhone("1-1", kSerial24);
    // A phone whose device node has no driver: its first node of equal rank is taken.
    FakeUsbDevice bare;
    bare.name = "1-2";
    bare.serial = "BARE";
    bare.ownDriver = "";
    m_sysfs->AddDevice(bare);
    m_sysfs->AddInterface("1-2", 0, "ipheth");
    m_sysfs->AddInterface("1-2", 1, "");
    // A system driver on a later node outranks the nodes before it.
    FakeUsbDevice later;
    later.name = "1-3";
    later.serial = "LATER";
    later.ownDriver = "";
    m_sysfs->AddDevice(later);
    m_sysfs->AddInterface("1-3", 0, "ipheth");
    m_sysfs->AddInterface("1-3", 1, "USBSTOR");
    m_sysfs->AddInterface("1-3", 2, "hidusb");

    auto recorder = std::make_shared<RecordingWdiBackend>();
    ScopedWdiBackend scoped(recorder);
    std::vector<std::wstring> debug;
    auto sink = DebugOutput::SetSink([&](const std::wstring& line) { debug.push_back(line); });
    EXPECT_EQ(m_scanner.InstallDriver(Utf8ToWide(kSerial24)), 0);
    EXPECT_EQ(m_scanner.InstallDriver(L"BARE"), 0);
    // The sink goes back before the third installation, so the last captured line belongs to the
    // phone BARE.
    DebugOutput::SetSink(sink);
    EXPECT_EQ(m_scanner.InstallDriver(L"LATER"), 0);
    const auto calls = recorder->Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].driverBefore, "USBSTOR");
    EXPECT_EQ(calls[2].mi, 1);
    EXPECT_EQ(calls[0].driverBefore, "usb");
    EXPECT_EQ(calls[0].mi, 0);
    EXPECT_EQ(calls[0].serial, kSerial24);
    EXPECT_EQ(calls[0].driver, "libusb0");
    EXPECT_EQ(calls[0].infPath, DriverFolder() + "/iphone_qv.inf");
    EXPECT_EQ(calls[0].timeout, 60u);
    EXPECT_FALSE(calls[0].window);
    EXPECT_FALSE(calls[0].filter);
    EXPECT_EQ(calls[1].driverBefore, "");
    EXPECT_EQ(calls[1].serial, "BARE");
    ASSERT_FALSE(debug.empty());
    EXPECT_NE(debug.back().find(L"result 0"), std::wstring::npos);
}

// The result alone does not tell the cases apart: 0 stands for both no such device and installed,
// 1 for both already there and failed. The number of back end calls and the last debug line make
// the difference visible.
TEST_F(UsbDriverInstallTest, ResultsForAbsentPresentAndFailedInstallations)
{
    AddPhone("1-1", kSerial24);
    AddPhone("1-2", "LIBUSB");
    AssignLibusb0("LIBUSB");
    struct Case
    {
        const char* what;
        std::wstring udid;
        int backend;
        int result;
        size_t calls;
        const wchar_t* debug;
    } cases[] = {
        {"no such device", L"NOTTHERE", WDI_SUCCESS, 0, 0, L"no device"},
        {"already there", L"LIBUSB", WDI_SUCCESS, 1, 0, L"already"},
        {"back end fails", Utf8ToWide(kSerial24), WDI_ERROR_ACCESS, 1, 1, L"result -3"},
        {"installed", Utf8ToWide(kSerial24), WDI_SUCCESS, 0, 1, L"result 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh recorder per row starts the call count at zero and carries the back end result
        // for that row.
        auto recorder = std::make_shared<RecordingWdiBackend>(c.backend);
        ScopedWdiBackend scoped(recorder);
        std::wstring last;
        auto sink = DebugOutput::SetSink([&](const std::wstring& line) { last = line; });
        EXPECT_EQ(m_scanner.InstallDriver(c.udid), c.result);
        DebugOutput::SetSink(sink);
        EXPECT_EQ(recorder->Calls().size(), c.calls);
        EXPECT_NE(last.find(c.debug), std::wstring::npos) << WideToUtf8(last);
    }
}

TEST_F(UsbDriverInstallTest, AfterTheInstallationTheRescanShowsTheDriver)
{
    AddPhone("1-1", kSerial40);
    auto before = Scan();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_FALSE(before[0].libusb0);
    // The scan holds this UDID in lower case; the installation still finds the device.
    EXPECT_EQ(m_scanner.InstallDriver(before[0].udid), 0);
    auto after = Scan();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].libusb0);
    // No name is known for this phone, so the UDID stands in, and the suffix is gone now that the
    // driver is there.
    EXPECT_EQ(after[0].name, after[0].udid);
    EXPECT_EQ(m_scanner.InstallDriver(after[0].udid), 1); // already there
}

class AppleServiceTest : public PlatformRootFixture
{
protected:
    void SetUp() override
    {
        PlatformRootFixture::SetUp();
        m_table = std::make_shared<CServiceTable>();
        // Set returns the back end that was active, which TearDown puts back so that later tests
        // do not see this table. The base SetUp runs first and the base TearDown last, because the
        // table's file lies under the folder they manage.
        m_previous = ServiceBackend::Set(m_table);
    }
    void TearDown() override
    {
        ServiceBackend::Set(m_previous);
        PlatformRootFixture::TearDown();
    }
    void Put(const std::wstring& name, DWORD state)
    {
        ServiceTableEntry e;
        e.record.name = name;
        e.record.displayName = name;
        e.record.state = state;
        ASSERT_EQ(m_table->Put(e), 0u);
    }
    std::shared_ptr<CServiceTable> m_table;
    std::shared_ptr<IServiceBackend> m_previous;
};

// The current service decides whenever it exists: 1 unless it is stopped, else 0. The older one
// counts only when the current one is absent, and then gives 2, so a stopped current service
// beside a running older one still yields 0.
TEST_F(AppleServiceTest, CountsAServiceThatIsNotStopped)
{
    const std::wstring current = L"Apple Mobile Device Service", older = L"Apple Mobile Device";
    struct Case
    {
        const char* what;
        DWORD currentState; // 0: absent
        DWORD olderState;
        int result;
    } cases[] = {
        {"neither", 0, 0, 0},
        {"running", SERVICE_RUNNING, 0, 1},
        {"starting", SERVICE_START_PENDING, 0, 1},
        {"stopped", SERVICE_STOPPED, 0, 0},
        {"stopped beside the older one running", SERVICE_STOPPED, SERVICE_RUNNING, 0},
        {"only the older one, running", 0, SERVICE_RUNNING, 2},
        {"only the older one, stopped", 0, SERVICE_STOPPED, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the services of the row before, which would otherwise still be found. On the
        // first row there may be nothing to delete, so the result is ignored.
        std::remove(PathIn("services/services.json").c_str());
        if (c.currentState)
            Put(current, c.currentState);
        if (c.olderState)
            Put(older, c.olderState);
        EXPECT_EQ(IOS::CheckAppleMobileService(), c.result);
    }
}
} // namespace
