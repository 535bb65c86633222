/*
 * Tests the service helpers with CSystemdServiceBackend installed and a fake systemctl in place of
 * the real program. A test writes its units to a state file and calls a helper; the helper goes
 * through the installed back end to the fake program, which works on that file and logs its
 * command line. The checks then look at both ends: the result with its Windows error codes, and
 * the exact arguments in the log. SetUp has to point the variables at the fake program and its
 * files before a helper is called.
 */
#include "utility/SystemdServiceBackend.h"

#include "platform/win/ServiceClock.h"
#include "tests/support/PlatformRootFixture.h"
#include "utility/ServiceInfo.h"
#include "utility/TextConv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace
{
// The systemd back end against tools/fake-systemctl, whose units live in a file of the test.
class SystemdServiceBackendTest : public PlatformRootFixture
{
protected:
    void SetUp() override
    {
        PlatformRootFixture::SetUp();
        ServiceClock::SetVirtual(true);
        m_state = PathIn("units");
        m_log = PathIn("calls");
        setenv("VNSM_SYSTEMCTL", WideToUtf8(BuiltProgram("fake-systemctl")).c_str(), 1);
        setenv("VNSM_FAKE_SYSTEMCTL_STATE", m_state.c_str(), 1);
        setenv("VNSM_FAKE_SYSTEMCTL_LOG", m_log.c_str(), 1);
        // Set hands back the former back end; the shared pointer keeps it alive until TearDown
        // installs it again.
        m_previous = ServiceBackend::Set(std::make_shared<CSystemdServiceBackend>());
    }
    void TearDown() override
    {
        ServiceBackend::Set(m_previous);
        for (const char* name : {"VNSM_SYSTEMCTL", "VNSM_FAKE_SYSTEMCTL_STATE", "VNSM_FAKE_SYSTEMCTL_LOG"})
            unsetenv(name);
        PlatformRootFixture::TearDown();
    }

    // A line holds the unit, its load state, active state and unit file state; a further "fail"
    // keeps a start from taking effect. Each call replaces the file, so nothing is left of an
    // earlier start or stop.
    void Units(const std::string& lines) { std::ofstream(m_state) << lines; }

    // If nothing was logged there may be no file, and the result is then empty.
    std::string Calls()
    {
        std::ifstream in(m_log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_state;
    std::string m_log;
    std::shared_ptr<IServiceBackend> m_previous;
};
} // namespace

TEST_F(SystemdServiceBackendTest, KnownServicesMapToTheirUnits)
{
    Units("avahi-daemon.service loaded active enabled\n"
          "usbmuxd.service loaded inactive static\n");
    ServiceInfo info;
    ASSERT_EQ(QueryServiceInfo(L"Bonjour Service", info), 0);
    EXPECT_EQ(info.stateText, L"Service running");
    EXPECT_EQ(info.binaryPath, L"/usr/sbin/avahi-daemon");
    EXPECT_EQ(info.description, L"avahi-daemon daemon");
    // "enabled" becomes automatic start; the "static" of the other unit becomes start on demand.
    EXPECT_EQ(info.startType, SERVICE_AUTO_START);
    EXPECT_EQ(info.startName, L"root");
    EXPECT_EQ(info.dependencies, L"dbus.socket");

    // Two service names lead to one unit, so both must give the same answers.
    for (const wchar_t* name : {L"Apple Mobile Device Service", L"Apple Mobile Device"})
    {
        ASSERT_EQ(QueryServiceInfo(name, info), 0);
        EXPECT_EQ(info.stateText, L"Service stop");
        EXPECT_EQ(info.binaryPath, L"/usr/sbin/usbmuxd");
        EXPECT_EQ(info.startType, SERVICE_DEMAND_START);
    }
    // Every call was a "show" of a mapped unit, with the unit as its own argument.
    const std::string show = "show --no-pager --property=LoadState,ActiveState,UnitFileState,Description,"
                             "ExecStart,MainPID,User,Requires ";
    std::istringstream calls(Calls());
    std::set<std::string> units;
    for (std::string line; std::getline(calls, line);)
    {
        // Searching backwards from position 0 can match only there, which makes this a test for
        // the start of the line.
        ASSERT_EQ(line.rfind(show, 0), 0u) << line;
        units.insert(line.substr(show.size()));
    }
    // The rest of each line must be the unit name and nothing more; the set folds the two usbmuxd
    // queries into one.
    EXPECT_EQ(units, (std::set<std::string>{"avahi-daemon.service", "usbmuxd.service"}));
}

TEST_F(SystemdServiceBackendTest, UnknownNamesAndMissingUnitsDoNotExist)
{
    Units("");
    ServiceInfo info;
    // Names outside the map never reach systemctl.
    for (const wchar_t* name : {L"sshd", L"avahi-daemon.service", L"--help", L"Bonjour Service; reboot"})
        EXPECT_EQ(QueryServiceInfo(name, info), static_cast<int>(ERROR_SERVICE_DOES_NOT_EXIST));
    // Even avahi-daemon.service, a unit that the map leads to, is refused as a name, since the map
    // is looked up by Windows service name. The empty log proves that names like an option or a
    // shell command were not passed on.
    EXPECT_EQ(Calls(), "");
    // This name is in the map, but the empty state file has no such unit; query and start both
    // report it with the same code.
    EXPECT_EQ(QueryServiceInfo(L"Bonjour Service", info), static_cast<int>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(StartServiceByName(L"Bonjour Service"), static_cast<int>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(SystemdServiceBackendTest, StartAndStopWaitForTheUnit)
{
    struct Case
    {
        const char* units;
        bool start;
        int expected;
        const wchar_t* textAfter;
    };
    // Starting a running unit or stopping a stopped one succeeds, where Windows itself would
    // report an error. A masked unit counts as disabled, and a start that never takes effect ends
    // in a timeout. textAfter is queried afresh, so a code that does not fit the state is noticed.
    const Case cases[] = {
        {"usbmuxd.service loaded inactive static\n", true, 0, L"Service running"},
        {"usbmuxd.service loaded active static\n", true, 0, L"Service running"},
        {"usbmuxd.service masked inactive masked\n", true, static_cast<int>(ERROR_SERVICE_DISABLED),
         L"Service stop"},
        {"usbmuxd.service loaded inactive static fail\n", true,
         static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT), L"Service stop"},
        {"usbmuxd.service loaded active static\n", false, 0, L"Service stop"},
        {"usbmuxd.service loaded inactive static\n", false, 0, L"Service stop"},
    };
    for (const Case& c : cases)
    {
        Units(c.units);
        const int result = c.start ? StartServiceByName(L"Apple Mobile Device Service")
                                   : StopServiceByName(L"Apple Mobile Device Service");
        EXPECT_EQ(result, c.expected) << c.units << (c.start ? "start" : "stop");
        ServiceInfo info;
        ASSERT_EQ(QueryServiceInfo(L"Apple Mobile Device Service", info), 0);
        EXPECT_EQ(info.stateText, c.textAfter) << c.units;
    }
    const std::string calls = Calls();
    // With --no-block systemctl returns before the unit has changed, so the back end has to wait
    // for the new state itself. --no-ask-password keeps a call from stopping at a prompt.
    EXPECT_NE(calls.find("start --no-block --no-ask-password usbmuxd.service\n"), std::string::npos);
    EXPECT_NE(calls.find("stop --no-block --no-ask-password usbmuxd.service\n"), std::string::npos);
}
