// The real agent's USB driver verbs against a fake sysfs tree and the shared driver store. The
// agent is copied into a folder of its own, where it must leave nothing: it runs as root, and
// its folder is usually the user's.
#include "platform/win/UsbDriverStore.h"
#include "prepagent/AgentExitCode.h"
#include "tests/support/FakeUsbSysfs.h"
#include "tests/support/PrepAgentChild.h"
#include "tests/support/UsbSysfsFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using vnsm_test::AgentRun;
using vnsm_test::FakeUsbDevice;
using vnsm_test::FakeUsbSysfs;

namespace
{
const std::string kSerial = "00008030001A2B3C0E8A002E";
const std::string kInstance = "USB\\VID_05AC&PID_12A8\\" + kSerial;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PrepAgentUsbTest : public UsbSysfsFixture
{
protected:
    void SetUp() override
    {
        UsbSysfsFixture::SetUp();
        // An iPhone as Linux shows it: the device node driven by "usb", three interfaces.
        FakeUsbDevice phone;
        phone.name = "1-2";
        phone.serial = kSerial;
        m_sysfs->AddDevice(phone);
        m_sysfs->AddInterface("1-2", 0, "");
        m_sysfs->AddInterface("1-2", 1, "ipheth");
        m_sysfs->AddInterface("1-2", 2, "");

        const char* bin = std::getenv("VNSM_BIN_DIR");
        m_agentDir = PathIn("agent");
        fs::create_directories(m_agentDir);
        fs::copy_file(fs::path(bin ? bin : VNSM_BIN_DIR) / "PrepAgent", m_agentDir / "PrepAgent");
    }
    AgentRun Run(const std::vector<std::string>& args)
    {
        vnsm_test::AgentRunOptions options;
        options.program = (m_agentDir / "PrepAgent").string();
        return vnsm_test::RunAgentChild(args, options);
    }

    std::vector<UsbDriverAssignment> Assignments()
    {
        std::vector<UsbDriverAssignment> items;
        EXPECT_EQ(UsbDriverStore::Read(items), 0);
        return items;
    }

    fs::path m_agentDir;
};
} // namespace

TEST_F(PrepAgentUsbTest, InstallThenUninstall)
{
    // The serial in lower case finds the device whose serial is upper case.
    AgentRun run = Run({"--type", "install_libusbwin32", "--serial", "00008030001a2b3c0e8a002e"});
    ASSERT_EQ(run.exitCode, kAgentDone) << run.output;
    std::vector<UsbDriverAssignment> items = Assignments();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].instanceId, kInstance);
    EXPECT_EQ(items[0].driver, "libusb0");
    EXPECT_TRUE(fs::exists(items[0].infPath));
    EXPECT_TRUE(fs::exists(PathIn("usb_driver/iphone_qv.inf"))) << "prepared in the machine folder";
    EXPECT_FALSE(fs::exists(m_agentDir / "usb_driver")) << "nothing beside the agent";
    const std::string inf = items[0].infPath;

    // Already there: nothing more is installed.
    const std::string before = ReadFile(PathIn("usb/drivers.txt"));
    run = Run({"--type=install_libusbwin32", "--serial=" + kSerial});
    EXPECT_EQ(run.exitCode, kAgentFailed) << run.output;
    EXPECT_EQ(ReadFile(PathIn("usb/drivers.txt")), before);

    // A device of another maker with the same driver is not ours to take it from.
    FakeUsbDevice other;
    other.name = "1-3";
    other.vendorId = "1234";
    other.productId = "5678";
    other.serial = "OTHER";
    m_sysfs->AddDevice(other);
    ASSERT_EQ(UsbDriverStore::Assign({"USB\\VID_1234&PID_5678\\OTHER", "libusb0", ""}), 0);

    run = Run({"--type", "uninstall_libusbwin32"});
    EXPECT_EQ(run.exitCode, kAgentFailed) << run.output;
    items = Assignments();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].instanceId, "USB\\VID_1234&PID_5678\\OTHER");
    EXPECT_FALSE(fs::exists(inf)) << "the installed copy of the information file goes too";

    // With the driver gone the phone takes it again.
    run = Run({"--type", "install_libusbwin32", "--serial", kSerial});
    EXPECT_EQ(run.exitCode, kAgentDone) << run.output;
}

TEST_F(PrepAgentUsbTest, AbsentDevicesAndRefusedSerials)
{
    const struct
    {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--type", "install_libusbwin32", "--serial", "00008030001A2B3C0E8A0000"}, kAgentNoDevice},
        {{"--type", "install_libusbwin32", "--serial", "00008030-001A2B3C0E8A002E"}, kAgentNoDevice},
        {{"--type", "install_libusbwin32"}, kAgentBadOption},
        {{"--type", "install_libusbwin32", "--serial="}, kAgentBadOption},
        {{"--type", "install_libusbwin32", "--serial", "../1-2"}, kAgentBadOption},
        {{"--type", "install_libusbwin32", "--serial", kSerial + " "}, kAgentBadOption},
        {{"--type", "install_libusbwin32", "--serial", "ＡＢ"}, kAgentBadOption},
        {{"--type", "install_libusbwin32", "--serial", std::string(65, 'A')}, kAgentBadOption},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.size() > 3 ? c.args[3] : "no serial");
        const AgentRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(Assignments().empty());
        EXPECT_FALSE(fs::exists(PathIn("usb_driver")));
    }
}

// Of a phone's nodes the one a system driver runs (names in any case) is taken over, else the
// first one.
TEST_F(PrepAgentUsbTest, TheNodeOfASystemDriverIsChosen)
{
    const struct
    {
        const char* serial;
        std::vector<std::string> interfaceDrivers;
        const char* chosen;
    } cases[] = {
        {"AA01", {"", "ipheth", "USBSTOR"}, "Interface=2\r\n"},
        {"AA02", {"", "ipheth", "vendor"}, "Interface=0\r\n"},
    };
    int n = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.serial);
        FakeUsbDevice phone;
        phone.name = "1-" + std::to_string(n++);
        phone.serial = c.serial;
        phone.ownDriver = "";
        m_sysfs->AddDevice(phone);
        for (size_t i = 0; i < c.interfaceDrivers.size(); ++i)
            m_sysfs->AddInterface(phone.name, static_cast<int>(i), c.interfaceDrivers[i]);

        const AgentRun run = Run({"--type", "install_libusbwin32", "--serial", c.serial});
        EXPECT_EQ(run.exitCode, kAgentDone) << run.output;
        const std::string inf = ReadFile(PathIn("usb_driver/iphone_qv.inf"));
        EXPECT_NE(inf.find(c.chosen), std::string::npos) << inf;
        EXPECT_NE(inf.find("Service=libusb0\r\n"), std::string::npos) << inf;
    }
}
