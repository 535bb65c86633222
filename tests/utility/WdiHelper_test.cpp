/*
 * Checks how CWdiHelper classifies driver names, lists USB nodes and installs a driver on one of
 * them, using a fake sysfs tree in place of real devices. Records flow from ListDevices into
 * InstallDriver, so the install tests attach a device and list it first. A recording back end,
 * swapped in for a scope, shows what an install hands on. The last test leaves the recorder out
 * and follows the installed driver through the store and the SetupAPI style device list until it
 * is removed.
 */
#include "utility/WdiHelper.h"

#include "platform/win/UsbDriverStore.h"
#include "tests/support/FakeUsbSysfs.h"
#include "tests/support/RecordingWdiBackend.h"
#include "tests/support/UsbSysfsFixture.h"
#include "utility/UsbDeviceInfo.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vnsm_test::FakeUsbDevice;
using vnsm_test::FakeUsbSysfs;
using vnsm_test::RecordingWdiBackend;
using vnsm_test::ScopedWdiBackend;

namespace
{
TEST(WdiHelperDriverClass, ByTheNodesDriverName)
{
    // Letter case matters for class 1: "WinUSB" and "WINUSB" give 1 but "winusb" gives 2. A longer
    // name is not matched by its prefix either, as "usbccgp" gives 0 and "usbccgp2" gives 2. The
    // empty name has class 3 to itself.
    struct Case
    {
        const char* driver;
        int cls;
    } cases[] = {
        {"", 3},         {"WinUSB", 1},  {"libusb0", 1}, {"libusbK", 1}, {"usbser", 1},  {"WINUSB", 1},
        {"winusb", 2},   {"LIBUSB0", 2}, {"USBHUB3", 0}, {"usbccgp", 0}, {"UsbStor", 0}, {"vhhub", 0},
        {"amdhub30", 0}, {"usb", 0},     {"USB", 0},     {"ipheth", 2},  {"usbfs", 2},   {"usbccgp2", 2},
    };
    for (const auto& c : cases)
    {
        WdiDeviceRecord r;
        r.driver = c.driver;
        EXPECT_EQ(CWdiHelper::GetDriverClass(r), c.cls) << '"' << c.driver << '"';
    }
}

class WdiHelperTest : public UsbSysfsFixture
{
protected:
    // With interfaces, one call makes three records in ListDevices: the device, interface 0
    // without a driver and interface 1 bound to "ipheth". Without them it makes one. The vendor
    // stays at the default of FakeUsbDevice, which the tests find under 0x05AC. The device has to
    // be added before its interfaces, which refer to it by name.
    void AddDevice(const std::string& name, const std::string& pid, const std::string& serial,
                   bool interfaces = true)
    {
        FakeUsbDevice d;
        d.name = name;
        d.productId = pid;
        d.serial = serial;
        m_sysfs->AddDevice(d);
        if (interfaces)
        {
            m_sysfs->AddInterface(name, 0, "");
            m_sysfs->AddInterface(name, 1, "ipheth");
        }
    }

    static wdi_options_prepare_driver Prepare()
    {
        // The braces zero the fields that are not set here. The driver type chosen below is what
        // the recorder later reports as "libusb0".
        wdi_options_prepare_driver p{};
        p.driver_type = WDI_LIBUSB0;
        return p;
    }
    static wdi_options_install_driver Install()
    {
        wdi_options_install_driver i{};
        i.pending_install_timeout = 60;
        return i;
    }

    CWdiHelper m_wdi;
};

TEST_F(WdiHelperTest, ListsTheVendorsNodesGroupedBySerial)
{
    EXPECT_TRUE(m_wdi.ListDevices(0x05AC, 0).empty()); // the list cannot be made: nothing attached

    AddDevice("1-2", "12a8", "BBBB");
    AddDevice("1-3", "12ab", "AAAA", false);
    FakeUsbDevice other;
    other.name = "1-4";
    other.vendorId = "18d1";
    other.serial = "CCCC";
    m_sysfs->AddDevice(other);

    // Product 0 matches every product of the vendor. The result is keyed by serial, and the size
    // is checked before any operator[], which would insert an empty entry for a missing key.
    auto all = m_wdi.ListDevices(0x05AC, 0);
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all["BBBB"].size(), 3u);
    // Record 0 is the device itself, followed by its interfaces in order of number, so interface 1
    // is at index 2.
    EXPECT_EQ(all["BBBB"][0].driver, "usb");
    EXPECT_EQ(all["BBBB"][0].composite, 1);
    EXPECT_EQ(all["BBBB"][2].interfaceNumber, 1);
    EXPECT_EQ(all["BBBB"][2].driver, "ipheth");
    EXPECT_EQ(all["BBBB"][1].driver, ""); // no driver reads as the empty text
    EXPECT_EQ(all["BBBB"][1].upperFilter, "");
    // The sysfs text "12a8" is lower case, but the hardware id spells it in upper case.
    EXPECT_EQ(all["BBBB"][0].hardwareId, "USB\\VID_05AC&PID_12A8");
    EXPECT_EQ(all["AAAA"].size(), 1u);
    EXPECT_EQ(all["AAAA"][0].productId, 0x12AB);

    auto one = m_wdi.ListDevices(0x05AC, 0x12AB);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.begin()->first, "AAAA");
    EXPECT_EQ(m_wdi.ListDevices(0x18D1, 0).size(), 1u);
}

TEST_F(WdiHelperTest, InstallsOnTheLiveNodeThatMatchesEveryField)
{
    AddDevice("1-2", "12a8", "BBBB");
    // Copies the vector out of the returned map. The copy is a snapshot, which is why it can still
    // be passed to InstallDriver after the device is gone.
    const auto nodes = m_wdi.ListDevices(0x05AC, 0)["BBBB"];
    ASSERT_EQ(nodes.size(), 3u);
    const std::string folder = PathIn("prog/usb_driver");

    // Each case after the first changes a single field, so a comparison that leaves that field out
    // would let the install through. Serials compare by case: "bbbb" is not "BBBB". A mismatch
    // must stop before the back end, hence 0 calls.
    struct Case
    {
        const char* what;
        std::function<void(WdiDeviceRecord&)> change;
        int result;
        int calls;
    } cases[] = {
        {"the node itself", [](WdiDeviceRecord&) {}, WDI_SUCCESS, 1},
        {"another driver", [](WdiDeviceRecord& r) { r.driver = "usbccgp"; }, WDI_ERROR_NOT_FOUND, 0},
        {"another serial", [](WdiDeviceRecord& r) { r.serial = "bbbb"; }, WDI_ERROR_NOT_FOUND, 0},
        {"another interface", [](WdiDeviceRecord& r) { r.interfaceNumber = 7; }, WDI_ERROR_NOT_FOUND, 0},
        {"another hardware id", [](WdiDeviceRecord& r) { r.hardwareId += "&REV_0100"; }, WDI_ERROR_NOT_FOUND,
         0},
        {"another product", [](WdiDeviceRecord& r) { r.productId = 0x12AB; }, WDI_ERROR_NOT_FOUND, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new recorder for each case keeps the call count from carrying over.
        auto recorder = std::make_shared<RecordingWdiBackend>();
        ScopedWdiBackend scoped(recorder);
        WdiDeviceRecord r = nodes[0];
        c.change(r);
        EXPECT_EQ(m_wdi.InstallDriver(r, folder, "iphone_qv.inf", Prepare(), Install()), c.result);
        const auto calls = recorder->Calls();
        // Has to be an ASSERT on the count, since calls[0] is read below.
        ASSERT_EQ(static_cast<int>(calls.size()), c.calls);
        if (!calls.empty())
        {
            EXPECT_EQ(calls[0].driverBefore, "usb");
            EXPECT_EQ(calls[0].serial, "BBBB");
            EXPECT_EQ(calls[0].infPath, folder + "/iphone_qv.inf");
            EXPECT_EQ(calls[0].driver, "libusb0");
            EXPECT_EQ(calls[0].timeout, 60u);
        }
    }

    // A back end that fails hands its code back; so does a list that cannot be made.
    ScopedWdiBackend failing(std::make_shared<RecordingWdiBackend>(WDI_ERROR_NEEDS_ADMIN));
    // nodes[1] is interface 0, whose driver is empty. It still matches its live node, so the call
    // reaches the back end and returns that code.
    EXPECT_EQ(m_wdi.InstallDriver(nodes[1], folder, "iphone_qv.inf", Prepare(), Install()),
              WDI_ERROR_NEEDS_ADMIN);
    // The failing back end is still in place, so getting WDI_ERROR_NO_DEVICE shows that the
    // listing is checked first. WDI_ERROR_NOT_FOUND is kept for a list that exists but holds no
    // match.
    m_sysfs->Remove("1-2");
    EXPECT_EQ(m_wdi.InstallDriver(nodes[1], folder, "iphone_qv.inf", Prepare(), Install()),
              WDI_ERROR_NO_DEVICE);
}

// The device lists of SetupAPI read the installer's store: the driver shows there, and removing
// the device node takes the assignment and its information file away again.
TEST_F(WdiHelperTest, SetupApiSeesTheInstalledDriverAndRemovesIt)
{
    AddDevice("1-2", "12a8", "BBBB");
    const auto nodes = m_wdi.ListDevices(0x05AC, 0)["BBBB"];
    // No recorder is swapped in here, because the checks below need a real entry in the store and
    // an information file on disk.
    ASSERT_EQ(m_wdi.InstallDriver(nodes[0], PathIn("prog/usb_driver"), "iphone_qv.inf", Prepare(), Install()),
              WDI_SUCCESS);
    UsbDriverAssignment a;
    // The store's key is the hardware id, a backslash and the serial.
    ASSERT_TRUE(UsbDriverStore::Find("USB\\VID_05AC&PID_12A8\\BBBB", a));
    ASSERT_TRUE(fs::exists(a.infPath));

    auto devices = EnumUsbDevices();
    // One entry for the whole device, where ListDevices gives three records for the same hardware.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].serviceName, L"libusb0");
    EXPECT_EQ(devices[0].vendorId, 0x05AC);

    RemoveUsbDevice(devices[0]);
    EXPECT_FALSE(UsbDriverStore::Find("USB\\VID_05AC&PID_12A8\\BBBB", a));
    EXPECT_FALSE(fs::exists(a.infPath));
    devices = EnumUsbDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].serviceName, L"usb"); // the kernel's binding was never changed
    // Removal leaves the fake sysfs tree alone, so the device and both interfaces are still
    // listed.
    EXPECT_EQ(m_wdi.ListDevices(0x05AC, 0)["BBBB"].size(), 3u);
}
} // namespace
