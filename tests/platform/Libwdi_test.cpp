/*
 * Plants USB devices in a fake sysfs tree, lists them through the wdi calls and checks the listed
 * entries, the prepared information file and the driver store. List copies the entries into
 * strings of their own and frees the list, so a test can compare several listings. WithFirst keeps
 * the list alive while a callback runs, because preparing and installing take an entry that is
 * still part of it. An installation needs a file prepared before in the same folder for the same
 * device ids, and a new listing then shows its effect.
 */
#include "platform/libwdi/libwdi.h"

#include "platform/win/UsbDriverStore.h"
#include "tests/support/FakeUsbSysfs.h"
#include "tests/support/RecordingWdiBackend.h"
#include "tests/support/UsbSysfsFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using vnsm_test::FakeUsbDevice;
using vnsm_test::FakeUsbSysfs;

namespace
{
// A copy of one listed entry that owns its text, so it stays valid after wdi_destroy_list has
// freed the list.
struct Entry
{
    std::uint16_t vid, pid;
    int composite;
    // A device's own node carries 0 here as well as its interface 0, so the tests tell the two
    // apart by their position in the list.
    int mi;
    std::string driver, deviceId, hardwareId, serial, desc;
};

// Building a std::string from a null pointer is undefined, so null gets a visible marker. It also
// keeps null apart from empty: an interface without a driver gives "<null>", a missing serial
// gives "".
std::string Text(const char* t)
{
    return t ? t : "<null>";
}

class LibwdiTest : public UsbSysfsFixture
{
protected:
    // Returns the code of wdi_create_list and empties out first, so a vector can be reused. When
    // nothing is listed the pointer stays null, the loop copies nothing and out is left empty.
    // Trimming is off here, so blanks in a description stay visible.
    int List(std::vector<Entry>& out, bool all = true, bool hubs = true)
    {
        out.clear();
        wdi_device_info* list = nullptr;
        wdi_options_create_list options{all ? 1 : 0, hubs ? 1 : 0, 0};
        const int r = wdi_create_list(&list, &options);
        for (auto* e = list; e; e = e->next)
            out.push_back({e->vid, e->pid, e->is_composite, e->mi, Text(e->driver), Text(e->device_id),
                           Text(e->hardware_id), Text(e->serial), Text(e->desc)});
        wdi_destroy_list(list);
        return r;
    }

    // An iPhone with its usual three interfaces, one of them driven.
    void AddIPhone(const std::string& name, const std::string& serial)
    {
        // The vendor and product ids are FakeUsbDevice's defaults, which the listing shows as 05AC
        // and 12A8. With its node, such a phone makes four entries.
        FakeUsbDevice d;
        d.name = name;
        d.serial = serial;
        m_sysfs->AddDevice(d);
        m_sysfs->AddInterface(name, 0, "");
        m_sysfs->AddInterface(name, 1, "ipheth");
        m_sysfs->AddInterface(name, 2, "");
    }

    // Runs a call on the first listed entry of the tree.
    template <typename F> int WithFirst(F call)
    {
        // A listing error and the callback's own result come back through the same int. The list
        // is freed right after the call, so the callback must not keep an entry pointer; it may
        // follow next to reach later entries.
        wdi_device_info* list = nullptr;
        wdi_options_create_list options{1, 1, 0};
        if (int r = wdi_create_list(&list, &options))
            return r;
        const int r = call(list);
        wdi_destroy_list(list);
        return r;
    }
};

TEST_F(LibwdiTest, AnEmptyBusListsNoDevice)
{
    // A pointer that is not null at the start proves that the failing call itself resets it.
    wdi_device_info* list = reinterpret_cast<wdi_device_info*>(1);
    wdi_options_create_list options{1, 1, 0};
    EXPECT_EQ(wdi_create_list(&list, &options), WDI_ERROR_NO_DEVICE);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(wdi_create_list(nullptr, &options), WDI_ERROR_INVALID_PARAM);
}

TEST_F(LibwdiTest, ADeviceListsItsNodeThenOneEntryPerInterface)
{
    AddIPhone("1-2", "00008030001A2C3E0E88802E");
    FakeUsbDevice hub;
    hub.name = "usb1";
    hub.vendorId = "1d6b";
    hub.productId = "0002";
    hub.deviceClass = "09";
    hub.product = "  Root Hub ";
    m_sysfs->AddDevice(hub);
    m_sysfs->AddInterface("usb1", 0, "hub");

    std::vector<Entry> all;
    ASSERT_EQ(List(all), WDI_SUCCESS);
    // The phone gives its node and three interfaces, the hub its node and one interface: 4 + 2 =
    // 6. That puts the hub's node at index 4.
    ASSERT_EQ(all.size(), 6u);
    const std::string ids = "USB\\VID_05AC&PID_12A8";
    const std::string serial = "00008030001A2C3E0E88802E";
    const Entry& node = all[0];
    EXPECT_EQ(node.vid, 0x05AC);
    EXPECT_EQ(node.pid, 0x12A8);
    EXPECT_EQ(node.composite, 1);
    EXPECT_EQ(node.mi, 0);
    EXPECT_EQ(node.driver, "usb");
    EXPECT_EQ(node.hardwareId, ids);
    EXPECT_EQ(node.deviceId, ids + "\\" + serial);
    EXPECT_EQ(node.serial, serial);
    EXPECT_EQ(node.desc, "iPhone");
    const char* drivers[] = {"<null>", "ipheth", "<null>"};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const Entry& e = all[1 + i];
        EXPECT_EQ(e.mi, i);
        EXPECT_EQ(e.composite, 1);
        EXPECT_EQ(e.driver, drivers[i]);
        EXPECT_EQ(e.hardwareId, ids);
        EXPECT_EQ(e.serial, serial);
        // The interface number goes between the ids and the serial in the device id, as in &MI_01
        // for i = 1, while the hardware id checked above stays the same for the whole phone.
        EXPECT_EQ(e.deviceId, ids + "&MI_0" + std::to_string(i) + "\\" + serial);
    }
    EXPECT_EQ(all[4].hardwareId, "USB\\VID_1D6B&PID_0002");
    EXPECT_EQ(all[4].desc, "  Root Hub"); // sysfs reading drops only the trailing blanks
    EXPECT_EQ(all[4].serial, "");

    // Without hubs the root hub goes; without "all" only the entries without a driver stay.
    std::vector<Entry> some;
    ASSERT_EQ(List(some, true, false), WDI_SUCCESS);
    EXPECT_EQ(some.size(), 4u);
    ASSERT_EQ(List(some, false, false), WDI_SUCCESS);
    // Of the phone's four entries the node has the driver "usb" and interface 1 has "ipheth",
    // which leaves interfaces 0 and 2.
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].mi, 0);
    EXPECT_EQ(some[1].mi, 2);

    // Trimming takes the blanks off the descriptions.
    wdi_device_info* list = nullptr;
    wdi_options_create_list trim{1, 1, 1};
    ASSERT_EQ(wdi_create_list(&list, &trim), WDI_SUCCESS);
    std::string hubDesc;
    for (auto* e = list; e; e = e->next)
        if (e->vid == 0x1D6B)
            hubDesc = Text(e->desc);
    wdi_destroy_list(list);
    EXPECT_EQ(hubDesc, "Root Hub");
}

TEST_F(LibwdiTest, GarbageInSysfsIsSkipped)
{
    FakeUsbDevice bad;
    bad.name = "1-1";
    // A vendor id that is not hexadecimal costs the whole device: 1-1 adds nothing to the list.
    bad.vendorId = "zz05";
    m_sysfs->AddDevice(bad);
    FakeUsbDevice noisy;
    noisy.name = "1-3";
    // A serial with blanks is dropped, not the device. Its device id then ends in the bus name 1-3
    // in place of the serial.
    noisy.serial = "has blanks in it";
    m_sysfs->AddDevice(noisy);
    m_sysfs->AddInterface("1-3", 0, "");
    // An unreadable interface number costs just that interface. One interface remains, so the node
    // is expected as not composite.
    FakeUsbSysfs::Write(m_sysfs->AddInterface("1-3", 1, "") / "bInterfaceNumber", "not a number\n");
    FakeUsbDevice huge;
    huge.name = "1-4";
    m_sysfs->AddDevice(huge);
    // Device 1-4 gets both an overlong serial and a product id with a stray control byte, and it
    // adds no entry to the two expected below.
    FakeUsbSysfs::Write(m_sysfs->Devices() / "1-4" / "serial", std::string(5000, 'A'));
    FakeUsbSysfs::Write(m_sysfs->Devices() / "1-4" / "idProduct", "12a8\x01");

    std::vector<Entry> all;
    ASSERT_EQ(List(all), WDI_SUCCESS);
    ASSERT_EQ(all.size(), 2u); // 1-3's node and its one readable interface
    EXPECT_EQ(all[0].serial, "");
    EXPECT_EQ(all[0].deviceId, "USB\\VID_05AC&PID_12A8\\1-3");
    EXPECT_EQ(all[0].composite, 0);
    EXPECT_EQ(all[1].mi, 0);
}

TEST_F(LibwdiTest, PrepareWritesTheInformationFileIntoItsFolder)
{
    AddIPhone("1-2", "SERIAL1");
    const std::string folder = PathIn("prog/usb_driver");
    wdi_options_prepare_driver prepare{};
    prepare.driver_type = WDI_LIBUSB0;
    ASSERT_EQ(WithFirst([&](wdi_device_info* e)
                        { return wdi_prepare_driver(e, folder.c_str(), "iphone_qv.inf", &prepare); }),
              WDI_SUCCESS);
    std::ifstream in(folder + "/iphone_qv.inf");
    std::stringstream text;
    text << in.rdbuf();
    // The line end is part of the searched text, so the id must stop right after the product id,
    // with no interface part or serial behind it.
    EXPECT_NE(text.str().find("HardwareId=USB\\VID_05AC&PID_12A8\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("Service=libusb0\r\n"), std::string::npos);

    // Names that are empty, null or lead out of the folder are invalid parameters, as is a null
    // folder. An unsupported driver type and a folder that cannot be created have codes of their
    // own.
    struct Case
    {
        const char* path;
        const char* inf;
        int type;
        int result;
    } cases[] = {
        {folder.c_str(), "../escape.inf", WDI_LIBUSB0, WDI_ERROR_INVALID_PARAM},
        {folder.c_str(), "", WDI_LIBUSB0, WDI_ERROR_INVALID_PARAM},
        {folder.c_str(), nullptr, WDI_LIBUSB0, WDI_ERROR_INVALID_PARAM},
        {nullptr, "x.inf", WDI_LIBUSB0, WDI_ERROR_INVALID_PARAM},
        {folder.c_str(), "x.inf", WDI_USER, WDI_ERROR_NOT_SUPPORTED},
        {"/proc/no/such/folder", "x.inf", WDI_LIBUSB0, WDI_ERROR_IO},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.inf ? c.inf : "<null>");
        wdi_options_prepare_driver options{};
        options.driver_type = c.type;
        EXPECT_EQ(
            WithFirst([&](wdi_device_info* e) { return wdi_prepare_driver(e, c.path, c.inf, &options); }),
            c.result);
    }
    // The folder is prog/usb_driver, so "../escape.inf" would have landed in prog.
    EXPECT_FALSE(fs::exists(PathIn("prog/escape.inf")));
}

TEST_F(LibwdiTest, InstallRecordsTheDriverAndTheDeviceThenListsAsOneNode)
{
    AddIPhone("1-2", "SERIAL1");
    AddIPhone("1-3", "SERIAL2");
    const std::string folder = PathIn("prog/usb_driver");
    wdi_options_prepare_driver prepare{};
    prepare.driver_type = WDI_LIBUSB0;
    wdi_options_install_driver install{};
    install.pending_install_timeout = 60;

    // Nothing prepared yet: no file to install from.
    EXPECT_EQ(WithFirst([&](wdi_device_info* e)
                        { return wdi_install_driver(e, folder.c_str(), "iphone_qv.inf", &install); }),
              WDI_ERROR_NOT_FOUND);
    // Both steps use the same entry of one listing. A failed preparation returns its own code, so
    // the assertion below shows which step went wrong.
    const int r = WithFirst(
        [&](wdi_device_info* e)
        {
            if (int p = wdi_prepare_driver(e, folder.c_str(), "iphone_qv.inf", &prepare))
                return p;
            return wdi_install_driver(e, folder.c_str(), "iphone_qv.inf", &install);
        });
    ASSERT_EQ(r, WDI_SUCCESS);

    std::vector<Entry> all;
    ASSERT_EQ(List(all), WDI_SUCCESS);
    // The phone with the driver has shrunk to one node, and the other still has its node and three
    // interfaces: 1 + 4 = 5.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].driver, "libusb0");
    EXPECT_EQ(all[0].composite, 0);
    EXPECT_EQ(all[0].serial, "SERIAL1");
    EXPECT_EQ(all[1].serial, "SERIAL2"); // the other phone is untouched
    EXPECT_EQ(all[1].driver, "usb");

    UsbDriverAssignment a;
    // The assignment is looked up by the device id with its serial, which is why a second phone
    // with the same hardware id keeps its own driver.
    ASSERT_TRUE(UsbDriverStore::Find("USB\\VID_05AC&PID_12A8\\SERIAL1", a));
    EXPECT_EQ(a.driver, "libusb0");
    // The recorded path lies in the store's own folder under a new name, not at the prepared
    // iphone_qv.inf.
    EXPECT_EQ(a.infPath, UsbDriverStore::InfFolder() + "/oem0.inf");
    EXPECT_TRUE(fs::exists(a.infPath));

    // The phone went away between the list and the installation.
    const int gone = WithFirst(
        [&](wdi_device_info* e)
        {
            // The first phone is a single node now, so the next entry is the node of 1-3. Its
            // entry outlives the device, and the installation has to notice that the device is
            // gone.
            wdi_device_info* second = e->next;
            m_sysfs->Remove("1-3");
            return wdi_install_driver(second, folder.c_str(), "iphone_qv.inf", &install);
        });
    EXPECT_EQ(gone, WDI_ERROR_NO_DEVICE);
}

TEST_F(LibwdiTest, AFilePreparedForAnotherDeviceIsNotInstalled)
{
    AddIPhone("1-2", "SERIAL1");
    FakeUsbDevice other;
    other.name = "1-5";
    other.productId = "12ab";
    other.serial = "IPAD";
    m_sysfs->AddDevice(other);
    const std::string folder = PathIn("drv");
    wdi_options_prepare_driver prepare{};
    prepare.driver_type = WDI_LIBUSB0;
    wdi_options_install_driver install{};
    auto recorder = std::make_shared<vnsm_test::RecordingWdiBackend>();
    // The recorder stands in as the backend within this scope; its empty call list at the end
    // shows that the mismatch is found before the backend is asked.
    vnsm_test::ScopedWdiBackend scoped(recorder);
    const int r = WithFirst(
        [&](wdi_device_info* e)
        {
            // The file is written for the first entry, the phone with product id 12A8, and then
            // offered to the device with 12AB in the same folder and under the same name.
            wdi_prepare_driver(e, folder.c_str(), "x.inf", &prepare);
            wdi_device_info* ipad = e;
            while (ipad && ipad->pid != 0x12AB)
                ipad = ipad->next;
            return wdi_install_driver(ipad, folder.c_str(), "x.inf", &install);
        });
    EXPECT_EQ(r, WDI_ERROR_INF_SYNTAX);
    EXPECT_TRUE(recorder->Calls().empty());
}
} // namespace
