// The adb client against the simulated adb (a real child process per command): the command
// lines it sends, the device list with names, the Wi-Fi switch and connect.
#include "mirror/android/AdbClient.h"
#include "mirror/android/AdbDeviceMonitor.h"

#include "tests/support/SimDevices.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>

using Android::AdbDevice;
using Android::AdbDeviceMonitor;
using vnsm_test::SimDevices;

namespace
{
struct ListCase
{
    const char* name;
    std::string text;
    // Kind 0 is expected for a plain serial and 2 for an IPv4 address with a port. A line the
    // parser drops has no tuple here, so an empty vector means that no device may come out of the
    // text.
    std::vector<std::tuple<std::wstring, int, bool>> expected; // serial, kind, authorized
};

TEST(AdbDeviceList, ParsesOnlyWholeLinesInTheKnownStates)
{
    const std::vector<ListCase> cases = {
        {"usb and network",
         "List of devices attached\nR58M12345\tdevice\n192.168.1.5:5555\tdevice\n\n",
         {{L"R58M12345", 0, true}, {L"192.168.1.5:5555", 2, true}}},
        {"carriage returns",
         "List of devices attached\r\nR58M12345\tdevice\r\n\r\n",
         {{L"R58M12345", 0, true}}},
        {"unauthorized", "List of devices attached\nR58M12345\tunauthorized\n", {{L"R58M12345", 0, false}}},
        {"emulator and offline skipped",
         "List of devices attached\nemulator-5554\tdevice\nR58M12345\toffline\n",
         {}},
        {"empty line ends the list", "List of devices attached\n\nR58M12345\tdevice\n", {}},
        {"address out of range is no network device", "256.1.1.1:5555\tdevice\n", {}},
        {"no trailing newline", "List of devices attached\nABC_1\tdevice", {{L"ABC_1", 0, true}}},
        {"address forms",
         "001.2.255.40:1\tdevice\n1.2.3:5555\tdevice\n1.2.3.4:123456\tdevice\n1.2.3.4:\tdevice\n"
         "1.2.3.4.5:55\tdevice\n1.2.3.1000:55\tdevice\n",
         {{L"001.2.255.40:1", 2, true}}},
        {"state must be one word",
         "R1\tdevice x\nR2\t\tdevice\n\tdevice\nR3\tdevice\t\nR-4\tdevice\nR5\tdevice\n",
         {{L"R5", 0, true}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto devices = Android::ParseAdbDevices(c.text);
        // Has to be fatal, because the loop below uses the index of a parsed device to read the
        // expected tuples.
        ASSERT_EQ(devices.size(), c.expected.size());
        for (size_t i = 0; i < devices.size(); ++i)
        {
            EXPECT_EQ(devices[i].serial, std::get<0>(c.expected[i]));
            EXPECT_EQ(devices[i].kind, std::get<1>(c.expected[i]));
            EXPECT_EQ(devices[i].authorized, std::get<2>(c.expected[i]));
            // Parsing alone leaves this placeholder, which is compared letter for letter; real
            // names are filled in by the monitor's rounds.
            EXPECT_EQ(devices[i].name, L"unkown");
        }
    }
}

// adb's output is a peer's: a line of any length is parsed without exhausting the stack.
TEST(AdbDeviceList, TakesLinesOfAnyLength)
{
    const std::string serial(1 << 20, 'A');
    // Both lines carry a run of 1,048,576 characters, the first in the serial and the second in
    // the state. The second state is one long word that ends in "device", and its line is still
    // expected to be listed as a network device.
    const std::string text = "List of devices attached\n" + serial + "\tdevice\n1.2.3.4:5555\t" +
                             std::string(1 << 20, 'x') + "device\n";
    const auto devices = Android::ParseAdbDevices(text);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].serial.size(), serial.size());
    EXPECT_EQ(devices[0].kind, 0);
    EXPECT_EQ(devices[1].serial, L"1.2.3.4:5555");
    EXPECT_EQ(devices[1].kind, 2);
}

TEST(AdbCommands, SendTheirCommandLines)
{
    SimDevices sim;
    struct Case
    {
        // A callable and not a process, so building the table starts nothing and each command runs
        // only in its own turn of the loop. That keeps the newest log entry tied to the case being
        // checked.
        std::function<std::unique_ptr<CProcessEx>()> run;
        const char* logged;
    };
    // An empty serial, as in the push case, leaves out the "-s" option altogether. Paths with a
    // blank are expected in quotes, while arguments without one stay bare.
    const std::vector<Case> cases = {
        {[] { return Android::AdbKillServer(); }, "kill-server"},
        {[] { return Android::AdbForward(L"R58", 27183, L"scrcpy_1"); },
         "-s R58 forward tcp:27183 localabstract:scrcpy_1"},
        {[] { return Android::AdbForwardRemove(L"R58", 27183); }, "-s R58 forward --remove tcp:27183"},
        {[] { return Android::AdbReverse(L"R58", 43490, L"scrcpy_001ff000"); },
         "-s R58 reverse localabstract:scrcpy_001ff000 tcp:43490"},
        {[] { return Android::AdbReverseRemove(L"R58", L"scrcpy_001ff000"); },
         "-s R58 reverse --remove localabstract:scrcpy_001ff000"},
        {[] { return Android::AdbInstall(L"R58", L"/a folder/app.apk"); },
         "-s R58 install -r \"/a folder/app.apk\""},
        {[] { return Android::AdbPush(L"", L"/x y/s.apk", L"/data/local/tmp/s.jar"); },
         "push \"/x y/s.apk\" /data/local/tmp/s.jar"},
        {[] { return Android::RunAdb(nullptr, {L"devices"}, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE); },
         "devices"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logged);
        auto process = c.run();
        ASSERT_NE(process, nullptr);
        DWORD code = 99;
        // The command runs in a child process, so its log entry can be relied on only after the
        // child has ended. The exit code is not compared here; the test is about the command line
        // alone.
        ASSERT_TRUE(process->Wait(true, &code));
        EXPECT_EQ(sim.AdbCalls().back(), c.logged);
    }
}

TEST(AdbCommands, BareProgramNameIsFoundOnThePath)
{
    SimDevices sim;
    const std::filesystem::path folder = sim.Dir().Path() / "path-bin";
    std::filesystem::create_directories(folder);
    // The link is called "adb" while the path set below is "adb.exe", so the lookup has to find
    // the program without its extension. The folder goes first in PATH, so the simulated adb wins
    // over one installed on the machine.
    std::filesystem::create_symlink(vnsm_test::BinProgram("fake-adb"), folder / "adb");
    // Copied into a string, because the pointer from getenv may no longer hold the old value once
    // setenv has replaced it.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + oldPath).c_str(), 1);
    Android::SetAdbPath(L"adb.exe"); // the program's own name for it
    // Started while the changed PATH is in force. PATH is put back before the first fatal
    // assertion, so a failure here cannot leak the changed value into later tests.
    auto process = Android::AdbKillServer();
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_NE(process, nullptr);
    DWORD code = 1;
    ASSERT_TRUE(process->Wait(true, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(sim.AdbCalls(), (std::vector<std::string>{"kill-server"}));
}

TEST(AdbCommands, MissingProgramGivesNoProcess)
{
    SimDevices sim;
    Android::SetAdbPath(L"/nonexistent/adb");
    // A program that cannot be started shows up differently at each level: no process object here,
    // false from the connect, and an empty list from the monitor.
    EXPECT_EQ(Android::AdbKillServer(), nullptr);
    EXPECT_FALSE(Android::AdbConnect(L"127.0.0.1:5555"));
    AdbDeviceMonitor monitor;
    EXPECT_TRUE(monitor.ListDevices().empty());
}

TEST(AdbCommands, ReversedTunnelIsRecordedAndRemoved)
{
    SimDevices sim;
    auto add = Android::AdbReverse(L"R58", 43491, L"scrcpy_001ff000");
    DWORD code = 1;
    ASSERT_TRUE(add && add->Wait(true, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(sim.Read("reverse.txt"), "R58 localabstract:scrcpy_001ff000 tcp:43491\n");
    // A tunnel to the same device socket replaces the older one, as adb rebinds it.
    auto rebind = Android::AdbReverse(L"R58", 43492, L"scrcpy_001ff000");
    ASSERT_TRUE(rebind && rebind->Wait(true, &code));
    EXPECT_EQ(sim.Read("reverse.txt"), "R58 localabstract:scrcpy_001ff000 tcp:43492\n");
    auto remove = Android::AdbReverseRemove(L"R58", L"scrcpy_001ff000");
    ASSERT_TRUE(remove && remove->Wait(true, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(sim.Read("reverse.txt"), "");
    // The tunnel is already gone, so this removal must fail. The variable still holds 0 from the
    // removal before it, so the last check passes only if this Wait stores a new exit code.
    auto again = Android::AdbReverseRemove(L"R58", L"scrcpy_001ff000");
    ASSERT_TRUE(again && again->Wait(true, &code));
    EXPECT_NE(code, 0u);
}

TEST(AdbConnect, TrueOnlyWhenAdbSaysConnected)
{
    SimDevices sim;
    sim.Write("reachable", "192.168.1.5:5555\n");
    EXPECT_TRUE(Android::AdbConnect(L"192.168.1.5:5555"));
    EXPECT_TRUE(Android::AdbConnect(L"192.168.1.5:5555"));  // "already connected to"
    EXPECT_FALSE(Android::AdbConnect(L"192.168.1.6:5555")); // "failed to connect to"
    // Both calls for this address must reach adb: the client may not answer the second one from
    // memory.
    EXPECT_EQ(sim.CountAdbCalls("connect 192.168.1.5:5555"), 2);
}

struct NameCase
{
    const char* name;
    bool crlf;
};
// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// the struct would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdbMonitorNames : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(AdbMonitorNames, RoundListsDevicesWithNamesAndRepeatsNothingUnchanged)
{
    SimDevices sim;
    // Both variants share the expectations below, so a carriage return may not end up in a serial,
    // a state or a name.
    if (GetParam().crlf)
        sim.Write("crlf", "");
    sim.Write("devices.txt", "R58M12345\tdevice\n192.168.1.5:5555\tdevice\nFAKE2\tunauthorized\n");
    sim.Write("prop.R58M12345.ro.product.brand", "samsung");
    sim.Write("prop.R58M12345.ro.product.model", "SM-G9910");

    AdbDeviceMonitor monitor;
    ASSERT_TRUE(monitor.RefreshDevices(false));
    const auto devices = monitor.GetDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, L"samsung SM-G9910");
    // No brand or model is written for this serial, so the simulator's default answers are used;
    // the suffix marks a device reached over the network.
    EXPECT_EQ(devices[1].name, L"Simbrand Sim Phone[WIFI]");
    EXPECT_EQ(devices[2].name, L"unkown"); // unauthorized: no names asked
    EXPECT_FALSE(sim.HasAdbCall("-s FAKE2 shell getprop ro.product.brand"));
    EXPECT_FALSE(sim.HasAdbCall("reconnect offline"));

    // The second round may add just one call, the device list itself. Names found in the first
    // round must be kept, not asked for again or overwritten by the parser's placeholder.
    const size_t callsAfterFirst = sim.AdbCalls().size();
    EXPECT_FALSE(monitor.RefreshDevices(false));
    EXPECT_EQ(sim.AdbCalls().size(), callsAfterFirst + 1); // only "devices"
    EXPECT_EQ(monitor.GetDevices()[0].name, L"samsung SM-G9910");
}

INSTANTIATE_TEST_SUITE_P(LineEnds, AdbMonitorNames,
                         ::testing::Values(NameCase{"lf", false}, NameCase{"crlf", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdbMonitor, UnauthorizedDeviceAsksForReconnectWhenAllowed)
{
    SimDevices sim;
    sim.Write("devices.txt", "R58M12345\tunauthorized\n");
    AdbDeviceMonitor monitor;
    monitor.RefreshDevices(true);
    EXPECT_TRUE(sim.HasAdbCall("reconnect offline"));
    ASSERT_EQ(monitor.GetDevices().size(), 1u);
    EXPECT_FALSE(monitor.GetDevices()[0].authorized);

    monitor.Stop(); // a stopped monitor asks nothing more
    monitor.RefreshDevices(true);
    // The single call comes from the round before Stop; the round after it must add none.
    EXPECT_EQ(sim.CountAdbCalls("reconnect offline"), 1);
}

TEST(AdbMonitor, ListChangesOnSerialAndAuthorization)
{
    SimDevices sim;
    AdbDeviceMonitor monitor;
    // One monitor goes through all rounds, so each result is relative to the round before. A1 is
    // new, then unchanged, then loses its authorization under the same serial; A2 replaces it, B
    // joins, and finally the list empties. The order of the entries therefore matters.
    const std::vector<std::pair<std::string, bool>> rounds = {
        {"A1\tdevice\n", true},
        {"A1\tdevice\n", false},
        {"A1\tunauthorized\n", true},
        {"A2\tunauthorized\n", true},
        {"A2\tunauthorized\nB\tdevice\n", true},
        {"", true},
    };
    for (const auto& [devices, changed] : rounds)
    {
        SCOPED_TRACE(devices);
        sim.Write("devices.txt", devices);
        EXPECT_EQ(monitor.RefreshDevices(false), changed);
    }
    EXPECT_TRUE(monitor.GetDevices().empty());
}

TEST(AdbMonitor, FailedCommandOutputNeverBecomesAName)
{
    SimDevices sim;
    sim.Write("devices.txt", "R58M12345\tdevice\n");
    sim.Write("fail.getprop", "1"); // the brand fails, the model answers
    AdbDeviceMonitor monitor;
    ASSERT_TRUE(monitor.RefreshDevices(false));
    // Brand and model are resolved separately: the failed half falls back to the placeholder and
    // the other half is still used.
    EXPECT_EQ(monitor.GetDevices()[0].name, L"unkown Sim Phone");

    sim.Write("fail.devices", "");
    // The simulated list still names the phone, so an empty result shows that the output of a
    // failed command is dropped.
    EXPECT_TRUE(monitor.ListDevices().empty());
}

TEST(AdbMonitor, LongListIsReadWithoutStallingTheChild)
{
    SimDevices sim;
    std::string many;
    // This is more than a Linux pipe holds by default, 64 KiB. A reader that waited for the child
    // to exit before draining its output would leave both waiting for each other.
    for (int i = 0; i < 6000; ++i)
        many += "SERIAL_NUMBER_" + std::to_string(i) + "\tunauthorized\n"; // about 190 KiB
    sim.Write("devices.txt", many);
    AdbDeviceMonitor monitor;
    const auto devices = monitor.ListDevices();
    ASSERT_EQ(devices.size(), 6000u);
    EXPECT_EQ(devices.back().serial, L"SERIAL_NUMBER_5999");
}

struct WifiCase
{
    const char* name;
    std::string devices;
    const char* wlan; // null: the phone prints no address
    bool switched;
};

TEST(AdbMonitor, WifiSwitchConnectsPhonesNotYetOnTheNetwork)
{
    const std::vector<WifiCase> cases = {
        {"switched", "R58M12345\tdevice\n", "192.168.1.5", true},
        {"already on the network", "R58M12345\tdevice\n192.168.1.5:5555\tdevice\n", "192.168.1.5", false},
        {"a longer address is another phone", "R58M12345\tdevice\n192.168.1.50:5555\tdevice\n", "192.168.1.5",
         true},
        {"no wifi address", "R58M12345\tdevice\n", nullptr, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so calls logged by one case cannot satisfy or break the checks
        // of the next.
        SimDevices sim;
        sim.Write("devices.txt", c.devices);
        // Tested first because building a std::string from a null pointer is undefined.
        if (c.wlan)
            sim.Write("wlan0", std::string(c.wlan) + "\n");
        sim.Write("reachable", "192.168.1.5:5555\n");
        AdbDeviceMonitor monitor;
        monitor.RefreshDevices(false);
        monitor.AutoWifiConnect();
        // Expected in every case, even when nothing is switched: the phone's own address must be
        // known before it can be compared with the listed ones.
        EXPECT_TRUE(
            sim.HasAdbCall("-s R58M12345 shell \"ip addr show wlan0 | grep -e wlan0$ | cut -d\" \" -f 6 | "
                           "cut -d/ -f 1\""));
        // The port switch and the connect go together: both are sent or neither is.
        EXPECT_EQ(sim.HasAdbCall("-s R58M12345 tcpip 5555"), c.switched);
        EXPECT_EQ(sim.HasAdbCall("connect 192.168.1.5:5555"), c.switched);
        EXPECT_FALSE(sim.HasAdbCall("-s 192.168.1.5:5555 tcpip 5555"));
        if (c.switched)
        {
            EXPECT_TRUE(monitor.RefreshDevices(false)); // the network device is listed now
        }
    }
}
} // namespace
