/*
 * Runs the SetupAPI-style USB device calls against a fake sysfs tree in a scratch folder. The
 * fixture builds the tree and points an environment variable at its devices folder, which is where
 * the code under test looks. Tests then list devices, walk the raw device set for ids and drivers,
 * or remove devices and read back what was written to a driver's "unbind" file. The tree mixes
 * ordinary devices with damaged ones, and the expected lists state how far each of them gets.
 */
#include "utility/UsbDeviceInfo.h"

#include "tests/support/PlatformRootFixture.h"
#include "utility/TextConv.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{
// A fake /sys/bus/usb: devices/ with one folder per device and interface, drivers/ with an
// "unbind" file per driver, "driver" links from devices to drivers as the kernel makes them.
class FakeSysfs
{
public:
    explicit FakeSysfs(const fs::path& base) : m_devices(base / "devices"), m_drivers(base / "drivers")
    {
        fs::create_directories(m_devices);
        fs::create_directories(m_drivers);
    }

    fs::path Devices() const { return m_devices; }

    // Creates a device folder with one file per attribute and returns the folder, so that it can
    // be passed straight on to Bind.
    fs::path Device(const std::string& name, std::initializer_list<std::pair<const char*, std::string>> files)
    {
        fs::path dir = m_devices / name;
        fs::create_directories(dir);
        for (const auto& [file, content] : files)
            Write(dir / file, content);
        return dir;
    }

    fs::path Interface(const std::string& device, const std::string& name)
    {
        fs::path dir = m_devices / device / name;
        fs::create_directories(dir);
        return dir;
    }

    // Gives the device or interface folder a "driver" link. The link is relative to the folder
    // that holds it, as in the real sysfs. The "unbind" file is made once per driver, so binding a
    // second folder does not wipe what the first one's removal wrote.
    void Bind(const fs::path& folder, const std::string& driver)
    {
        fs::create_directories(m_drivers / driver);
        if (!fs::exists(m_drivers / driver / "unbind"))
            Write(m_drivers / driver / "unbind", "");
        fs::create_directory_symlink(fs::relative(m_drivers / driver, folder), folder / "driver");
    }

    // Returns what was written to the driver's "unbind" file. No kernel consumes the write here,
    // so the text stays and names the node that was let go; an empty result means nothing was
    // unbound.
    std::string Unbound(const std::string& driver) const
    {
        std::ifstream in(m_drivers / driver / "unbind");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static void Write(const fs::path& file, const std::string& content)
    {
        // The stream replaces earlier content and is closed on return, so the file is complete for
        // the next reader.
        std::ofstream out(file, std::ios::binary);
        out << content;
    }

private:
    fs::path m_devices;
    fs::path m_drivers;
};

class UsbDeviceInfoTest : public PlatformRootFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, as PathIn below depends on it. The variable must be set
        // before a test lists any devices.
        PlatformRootFixture::SetUp();
        m_sysfs = std::make_unique<FakeSysfs>(PathIn("sys/bus/usb"));
        setenv("VNSM_USB_SYSFS_ROOT", m_sysfs->Devices().c_str(), 1);
        BuildTree();
    }
    void TearDown() override
    {
        // Removed again so that later tests in the same process do not look into this tree.
        unsetenv("VNSM_USB_SYSFS_ROOT");
        PlatformRootFixture::TearDown();
    }

    void BuildTree()
    {
        FakeSysfs& s = *m_sysfs;
        // Root hub: its one interface runs the hub driver.
        s.Device("usb1", {{"idVendor", "1d6b\n"},
                          {"idProduct", "0003\n"},
                          {"bcdDevice", "0601\n"},
                          {"version", " 3.00\n"}});
        // The driver sits on the interface and not on the hub's own folder, so "hub" can only be
        // found by looking one level down.
        s.Bind(s.Interface("usb1", "1-0:1.0"), "hub");
        // iPhone with several interfaces: the device's own driver stands for it.
        fs::path phone = s.Device("1-1", {{"idVendor", "05ac\n"},
                                          {"idProduct", "12a8\n"},
                                          {"bcdDevice", "0510\n"},
                                          {"serial", "00008030001A2D3E0C38802E\n"},
                                          {"manufacturer", "Apple Inc.\n"},
                                          {"product", "iPhone\n"}});
        // Neither of the two interfaces below gets a driver, so the service name can only come
        // from the device itself.
        s.Bind(phone, "usb");
        s.Interface("1-1", "1-1:4.0");
        s.Interface("1-1", "1-1:4.1");
        // A second Apple device whose single interface is claimed for user space.
        s.Device("1-2", {{"idVendor", "05AC\n"},
                         {"idProduct", "12ab\n"},
                         {"bcdDevice", "1401\n"},
                         {"serial", "ABCDEF0123456789\n"}});
        s.Bind(s.Interface("1-2", "1-2:1.0"), "usbfs");
        // A mouse without a serial.
        s.Device("1-3", {{"idVendor", "046d\n"}, {"idProduct", "c077\n"}, {"bcdDevice", "7200\n"}});
        s.Bind(s.Interface("1-3", "1-3:1.0"), "usbhid");
        // A device no driver took.
        s.Device("1-4", {{"idVendor", "0bda\n"}, {"idProduct", "5411\n"}});
        // Without a driver the device still shows up in the raw device set, but EnumUsbDevices
        // leaves it out.
        s.Interface("1-4", "1-4:1.0");
        // Odd entries: each must be skipped or read safely.
        s.Bind(s.Device("2-1", {{"idProduct", "0001\n"}}), "usb");                          // no vendor
        s.Bind(s.Device("2-2", {{"idVendor", ""}, {"idProduct", "0001\n"}}), "usb");        // empty vendor
        s.Bind(s.Device("2-3", {{"idVendor", "zz12\n"}, {"idProduct", "0001\n"}}), "usb");  // garbage
        s.Bind(s.Device("2-4", {{"idVendor", "12345\n"}, {"idProduct", "0001\n"}}), "usb"); // too long
        // Ten thousand digits check that a far too long attribute is rejected and not cut down to
        // a plausible id.
        s.Bind(s.Device("2-5", {{"idVendor", std::string(10000, '1')}, {"idProduct", "0001\n"}}), "usb");
        // Odd serial and revision, good ids: listed, without the serial.
        s.Bind(s.Device("2-6", {{"idVendor", "18d1\n"},
                                {"idProduct", "4ee7\n"},
                                {"bcdDevice", "x\n"},
                                {"serial", std::string("\x01\xff\n", 3)}}),
               "usb");
        FakeSysfs::Write(s.Devices() / "not-a-folder", "x");
        // A link to nowhere, and below it a link to an interface beside the devices, as the real
        // sysfs has them. Neither may appear as a device, and neither does the plain file above.
        fs::create_directory_symlink(s.Devices() / "missing-target", s.Devices() / "3-1");
        fs::create_directory_symlink(s.Devices() / "1-2" / "1-2:1.0", s.Devices() / "1-2:1.0");
    }

    std::unique_ptr<FakeSysfs> m_sysfs;
};

// Product comes before vendor in the parameters, the reverse of how ids are usually written. Both
// have the same type, so the compiler would not notice a swap.
UsbDeviceInfo Record(const wchar_t* service, std::uint16_t pid, std::uint16_t vid)
{
    UsbDeviceInfo info;
    info.className = L"USB";
    info.classGuid = GUID_DEVCLASS_USB;
    info.serviceName = service;
    info.productId = pid;
    info.vendorId = vid;
    return info;
}

// Puts one device on each line, vendor before product, so that a whole list can be compared as a
// single text, order included.
std::string Describe(const std::vector<UsbDeviceInfo>& devices)
{
    std::string out;
    for (const auto& d : devices)
    {
        char line[160];
        std::snprintf(line, sizeof line, "%ls %ls %04x:%04x %s\n", d.className.c_str(), d.serviceName.c_str(),
                      d.vendorId, d.productId,
                      d.classGuid == GUID_DEVCLASS_USB ? "usb-class" : "other-class");
        out += line;
    }
    return out;
}

// Walks a device set, calling `each` with every node and its instance id.
template <typename F> void ForEachInstance(F each)
{
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES);
    // A failing ASSERT leaves only this helper; the calling test goes on and compares whatever was
    // collected so far.
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA device{};
    // SetupAPI structures carry their own size, which the caller has to fill in before the first
    // call.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i)
    {
        wchar_t id[200];
        DWORD needed = 0;
        ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set, &device, id, 200, &needed));
        // The set is open only while the walk runs, so a callback may use the handle and the node
        // but must not keep them.
        each(set, &device, std::wstring(id));
    }
    // The loop ends when the enumeration call fails. The error code, read before any other call
    // can replace it, tells the normal end of the list from a real failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}
} // namespace

TEST(UsbIds, ParsesVendorAndProductFromHardwareIds)
{
    struct Case
    {
        const wchar_t* id;
        std::uint16_t vid;
        std::uint16_t pid;
    };
    // The four hex digits may follow the marker with or without an underscore, in either letter
    // case. Fewer than four valid digits give 0, as for "05G1" and "12", while surplus ones are
    // ignored: "ABCDE" reads as 0xABCD.
    const Case cases[] = {
        {L"USB\\VID_05AC&PID_12A8&REV_0510", 0x05AC, 0x12A8},
        {L"USB\\VID_05AC&PID_12A8", 0x05AC, 0x12A8},
        {L"usb\\vid_046d&pid_c077", 0x046D, 0xC077},
        {L"USB\\VID05ACPID12A8", 0x05AC, 0x12A8},
        {L"USB\\ROOT_HUB30", 0, 0},
        {L"", 0, 0},
        {L"USB\\VID_05G1&PID_12", 0, 0},
        {L"USB\\VID_ABCDE&PID_1234F", 0xABCD, 0x1234},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ParseUsbVid(c.id), c.vid) << WideToUtf8(c.id);
        EXPECT_EQ(ParseUsbPid(c.id), c.pid) << WideToUtf8(c.id);
    }
}

TEST(UsbIds, RecordsAreEqualOnlyWhenEveryFieldIs)
{
    const UsbDeviceInfo base = Record(L"libusb0", 0x12A8, 0x05AC);
    EXPECT_TRUE(base == base);
    EXPECT_TRUE(base == Record(L"libusb0", 0x12A8, 0x05AC));
    // From here on, other is reset to base before each change, so exactly one field differs in
    // each comparison.
    UsbDeviceInfo other = base;
    other.serviceName = L"usb";
    EXPECT_FALSE(base == other);
    other = base;
    other.className = L"Image";
    EXPECT_FALSE(base == other);
    other = base;
    // Flips the lowest bit of the GUID's last byte, which a comparison that stops early would
    // miss.
    other.classGuid.Data4[7] ^= 1;
    EXPECT_FALSE(base == other);
    other = base;
    other.productId = 0x12A9;
    EXPECT_FALSE(base == other);
    other = base;
    other.vendorId = 0x05AD;
    EXPECT_FALSE(base == other);
}

TEST_F(UsbDeviceInfoTest, ListsNodesWithADriverAndSkipsOddOnes)
{
    // The order follows the folder names, not the order of creation, so usb1 comes last although
    // it was made first. Devices 2-1 to 2-5 have a driver but no usable vendor id and are left
    // out. The hub shows 0000:0000 because its hardware id, USB\ROOT_HUB30, holds no numbers to
    // parse.
    EXPECT_EQ(Describe(EnumUsbDevices()), "USB usb 05ac:12a8 usb-class\n"
                                          "USB usbfs 05ac:12ab usb-class\n"
                                          "USB usbhid 046d:c077 usb-class\n"
                                          "USB usb 18d1:4ee7 usb-class\n"
                                          "USB hub 0000:0000 usb-class\n");
}

TEST_F(UsbDeviceInfoTest, InstanceIdsCarryTheSerial)
{
    std::vector<std::wstring> ids;
    ForEachInstance([&](HDEVINFO, SP_DEVINFO_DATA*, const std::wstring& id) { ids.push_back(id); });
    // The last part is the serial if there is a usable one, otherwise the folder name. The mouse
    // has none, and the serial of 2-6 holds unprintable bytes, so both fall back. Devices without
    // a readable vendor id lose the middle part but stay in the set.
    const std::vector<std::wstring> expected = {
        L"USB\\VID_05AC&PID_12A8\\00008030001A2D3E0C38802E",
        L"USB\\VID_05AC&PID_12AB\\ABCDEF0123456789",
        L"USB\\VID_046D&PID_C077\\1-3",
        L"USB\\VID_0BDA&PID_5411\\1-4",
        L"USB\\2-1",
        L"USB\\2-2",
        L"USB\\2-3",
        L"USB\\2-4",
        L"USB\\2-5",
        L"USB\\VID_18D1&PID_4EE7\\2-6",
        L"USB\\ROOT_HUB30\\usb1",
    };
    EXPECT_EQ(ids, expected);
}

TEST_F(UsbDeviceInfoTest, HardwareIdsAndInstalledDrivers)
{
    std::vector<std::string> seen;
    ForEachInstance(
        [&](HDEVINFO set, SP_DEVINFO_DATA* device, const std::wstring& id)
        {
            std::vector<BYTE> bytes;
            std::wstring hardwareId;
            // Copies up to the first NUL, that is the first id of the property. If the property is
            // missing, the text stays empty and leaves the two spaces seen in "2-1  usb".
            if (GetDeviceRegistryProperty(set, device, SPDRP_HARDWAREID, bytes))
                hardwareId.assign(reinterpret_cast<const wchar_t*>(bytes.data()));
            SP_DRVINFO_DATA_W driver{};
            // As with the device structure, the size has to be in place before the call.
            driver.cbSize = sizeof driver;
            std::wstring installed =
                GetInstalledDriverInfo(set, device, &driver) ? std::wstring(driver.Description) : L"-";
            // Only the part after the last backslash is kept, enough to tell the nodes apart.
            seen.push_back(WideToUtf8(id.substr(id.rfind(L'\\') + 1) + L" " + hardwareId + L" " + installed));
        });
    // The revision is added only if it can be read: 2-6 has "x" there and 1-4 has no such file, so
    // both ids end after the product.
    const std::vector<std::string> expected = {
        "00008030001A2D3E0C38802E USB\\VID_05AC&PID_12A8&REV_0510 usb",
        "ABCDEF0123456789 USB\\VID_05AC&PID_12AB&REV_1401 usbfs",
        "1-3 USB\\VID_046D&PID_C077&REV_7200 usbhid",
        "1-4 USB\\VID_0BDA&PID_5411 -",
        "2-1  usb",
        "2-2  usb",
        "2-3  usb",
        "2-4  usb",
        "2-5  usb",
        "2-6 USB\\VID_18D1&PID_4EE7 usb",
        "usb1 USB\\ROOT_HUB30 hub",
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(UsbDeviceInfoTest, RemovingUnbindsOnlyTheMatchingNodes)
{
    RemoveUsbDevices(Record(L"usbfs", 0x12AB, 0x05AC));
    // The interface name is written, not the device name 1-2, because the driver is bound to the
    // interface.
    EXPECT_EQ(m_sysfs->Unbound("usbfs"), "1-2:1.0");
    EXPECT_EQ(m_sysfs->Unbound("usb"), "");
    EXPECT_EQ(m_sysfs->Unbound("usbhid"), "");

    // A record that matches nothing (here only the service differs) removes nothing.
    RemoveUsbDevice(Record(L"libusb0", 0x12A8, 0x05AC));
    // Vendor and product fit the phone, but its service is "usb" and not "libusb0", so it must
    // stay bound.
    EXPECT_EQ(m_sysfs->Unbound("usb"), "");
}

TEST_F(UsbDeviceInfoTest, ANodeThatCannotBeUnboundStays)
{
    // Without the "unbind" file there is nothing to write to, so the removal has to fail.
    fs::remove(PathIn("sys/bus/usb/drivers/usbhid/unbind"));
    RemoveUsbDevices(Record(L"usbhid", 0xC077, 0x046D));
    ForEachInstance(
        [&](HDEVINFO set, SP_DEVINFO_DATA* device, const std::wstring& id)
        {
            // Only the mouse is tried again; removing other nodes would change the tree for no
            // purpose.
            if (id.find(L"PID_C077") == std::wstring::npos)
                return;
            EXPECT_FALSE(SetupDiRemoveDevice(set, device));
            // Read directly after the failed call, before another one can overwrite the code.
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        });
    EXPECT_EQ(Describe(EnumUsbDevices()).find("usbhid 046d:c077") != std::string::npos, true);
}

TEST(UsbDeviceSets, OnlyTheUsbEnumeratorIsKnown)
{
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, L"PCI", nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
    // The enumerator name must match as a whole: a longer name that begins with USB is refused,
    // while a different letter case is accepted below.
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, L"USBX", nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
    HDEVINFO lower = SetupDiGetClassDevsW(nullptr, L"usb", nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(lower, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(lower));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(lower)) << "a set is destroyed once";
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
    // An address that was not handed out as a set must be recognised as such and reported as an
    // invalid handle.
    int bogus = 0;
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(&bogus));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
