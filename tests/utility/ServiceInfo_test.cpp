/*
 * Services are queried, started and stopped by name here against a CServiceTable installed as the
 * process's backend, so no real service is touched. A test seeds entries with Put, calls the
 * function under test, then reads the outcome straight from the table with StateOf. The seed's
 * step counts decide how long an entry stays in a pending state, and waits are measured on a
 * virtual service clock. The last test shares the table with two client processes to check that
 * concurrent starts do not overwrite each other.
 */
#include "utility/ServiceInfo.h"

#include "platform/win/ServiceClock.h"
#include "platform/win/ServiceTable.h"
#include "tests/support/PlatformRootFixture.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <fstream>
#include <gtest/gtest.h>

namespace
{
// What a table entry looks like before a call.
struct Seed
{
    // The defaults describe a stopped service that starts on demand and neither lingers nor
    // refuses, so a case names only what differs.
    DWORD state = SERVICE_STOPPED;
    // How many steps a start stays pending before it settles; 0 settles at once and -1 never does.
    // stopSteps counts the same way for a stop.
    int startSteps = 0;
    int stopSteps = 0;
    // Steps left for an entry that is already pending when it is seeded, with -1 again meaning
    // that it stays so.
    int pendingLeft = 0;
    // A code other than 0 makes the start fail with that code and leaves the service stopped, as
    // the "refused" case does with 1069.
    DWORD startError = 0;
    DWORD stopError = 0;
    // The start is accepted and passes through its pending steps, but ends in the stopped state
    // instead of running.
    bool startEndsStopped = false;
    DWORD startType = SERVICE_DEMAND_START;
    DWORD waitHint = 5000;
    std::vector<std::wstring> dependencies = {};
};

// Installs a fresh table for each test and puts the previous backend back afterwards, so entries
// seeded by one test are not served to later users of the backend.
class ServiceInfoTest : public PlatformRootFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the table is in use only while
        // the platform root is there.
        PlatformRootFixture::SetUp();
        ServiceClock::SetVirtual(true);
        m_table = std::make_shared<CServiceTable>();
        // Set hands back the backend it replaces, which TearDown needs to restore it.
        m_previous = ServiceBackend::Set(m_table);
    }
    void TearDown() override
    {
        ServiceBackend::Set(m_previous);
        PlatformRootFixture::TearDown();
    }

    // Writes a whole entry, so seeding a name again replaces whatever an earlier case left under
    // it. A failed ASSERT here returns from this helper only, and the calling test goes on.
    void Put(const std::wstring& name, const Seed& s)
    {
        ServiceTableEntry e;
        e.record.name = name;
        e.record.displayName = name + L" display";
        e.record.state = s.state;
        e.record.startType = s.startType;
        e.record.waitHint = s.waitHint;
        // Stopped and running entries begin with checkpoint 0, and every other state, paused
        // included, with 1.
        e.record.checkPoint = s.state == SERVICE_STOPPED || s.state == SERVICE_RUNNING ? 0 : 1;
        e.record.dependencies = s.dependencies;
        e.startSteps = s.startSteps;
        e.stopSteps = s.stopSteps;
        e.pendingLeft = s.pendingLeft;
        e.startError = s.startError;
        e.stopError = s.stopError;
        e.startEndsStopped = s.startEndsStopped;
        ASSERT_EQ(m_table->Put(e), 0u);
    }

    // Reads the table directly, not through a service handle, so the check does not lean on the
    // code under test. If the lookup fails, the test is marked failed and the state of a default
    // entry is returned.
    DWORD StateOf(const std::wstring& name)
    {
        ServiceTableEntry e;
        EXPECT_EQ(m_table->Get(name, e), 0u) << WideToUtf8(name);
        return e.record.state;
    }

    std::shared_ptr<CServiceTable> m_table;
    std::shared_ptr<IServiceBackend> m_previous;
};

// One row of a start or stop table: `expected` is the function's return value, and `stateAfter` is
// what the table must hold once it has returned.
struct ControlCase
{
    const char* what;
    Seed seed;
    int expected;
    DWORD stateAfter;
};
} // namespace

TEST_F(ServiceInfoTest, QueryFillsTheRecordOfAnExistingService)
{
    ServiceTableEntry e;
    e.record.name = L"Bonjour Service";
    e.record.displayName = L"Bonjour 服务";
    e.record.serviceType = SERVICE_WIN32_OWN_PROCESS;
    e.record.startType = SERVICE_AUTO_START;
    e.record.errorControl = SERVICE_ERROR_NORMAL;
    e.record.tagId = 7;
    e.record.binaryPath = L"/usr/sbin/mdns-responder --daemon";
    e.record.startName = L"LocalSystem";
    e.record.description = L"Announces and finds services on the local network";
    e.record.loadOrderGroup = L"NetworkProvider";
    e.record.dependencies = {L"Tcpip", L"Afd"};
    e.record.state = SERVICE_RUNNING;
    ASSERT_EQ(m_table->Put(e), 0u);

    ServiceInfo info;
    EXPECT_EQ(QueryServiceInfo(L"bonjour service", info), 0) << "names compare without case";
    EXPECT_EQ(info.state, 4);
    EXPECT_EQ(info.stateText, L"Service running");
    EXPECT_EQ(info.tagId, 7u);
    EXPECT_EQ(info.serviceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(info.startType, SERVICE_AUTO_START);
    EXPECT_EQ(info.errorControl, SERVICE_ERROR_NORMAL);
    EXPECT_EQ(info.binaryPath, L"/usr/sbin/mdns-responder --daemon");
    EXPECT_EQ(info.startName, L"LocalSystem");
    EXPECT_EQ(info.description, L"Announces and finds services on the local network");
    EXPECT_EQ(info.loadOrderGroup, L"NetworkProvider");
    // Two dependencies were stored, but the query result carries only the first name.
    EXPECT_EQ(info.dependencies, L"Tcpip");
}

TEST_F(ServiceInfoTest, EveryStateHasItsText)
{
    // The texts are compared letter by letter, including the blank at the end of the stop pending
    // one, so any change of wording fails here.
    const std::pair<DWORD, const wchar_t*> states[] = {
        {SERVICE_STOPPED, L"Service stop"},
        {SERVICE_START_PENDING, L"Service start padding"},
        {SERVICE_STOP_PENDING, L"Service stop pandding "},
        {SERVICE_RUNNING, L"Service running"},
        {SERVICE_CONTINUE_PENDING, L"Service continue padding"},
        {SERVICE_PAUSE_PENDING, L"Service pause padding"},
        {SERVICE_PAUSED, L"Service pause"},
    };
    for (const auto& [state, text] : states)
    {
        // With pendingLeft at -1 the pending states cannot move on before the query reads them.
        Put(L"svc", Seed{.state = state, .pendingLeft = -1});
        ServiceInfo info;
        ASSERT_EQ(QueryServiceInfo(L"svc", info), 0);
        EXPECT_EQ(info.state, static_cast<int>(state));
        EXPECT_EQ(info.stateText, text);
        // The text array is indexed by the state value itself, so its order must follow the
        // SERVICE_ constants.
        EXPECT_EQ(ServiceStateText[state], std::wstring(text));
    }
}

TEST_F(ServiceInfoTest, AFailedQueryReadsAsNoService)
{
    ServiceInfo info;
    // Filled in beforehand to show what a failed query overwrites: state and text are reset, while
    // the other fields keep old data. Callers must therefore look at the state or the return value
    // before using the rest.
    info.binaryPath = L"kept";
    info.state = 4;
    EXPECT_EQ(QueryServiceInfo(L"Apple Mobile Device Service", info),
              static_cast<int>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(info.state, 0);
    EXPECT_EQ(info.stateText, L"Service noexist");
    EXPECT_EQ(info.binaryPath, L"kept");

    EXPECT_EQ(QueryServiceInfo(L"", info), static_cast<int>(ERROR_INVALID_NAME));
    EXPECT_EQ(info.stateText, L"Service noexist");

    // A damaged table answers with an error and stays as it is; nesting deeper than the JSON
    // reader takes is damage too.
    for (const std::string& damaged : {std::string("{ damaged"), R"({"services": )" + std::string(5000, '[')})
    {
        SCOPED_TRACE(damaged.substr(0, 20));
        // The temporary stream closes at the end of this statement, so the damaged text is on disk
        // before the query reads it.
        std::ofstream(PathIn("services/services.json"), std::ios::trunc) << damaged;
        EXPECT_EQ(QueryServiceInfo(L"svc", info), static_cast<int>(ERROR_INVALID_DATA));
        EXPECT_EQ(info.stateText, L"Service noexist");
        EXPECT_EQ(StartServiceByName(L"svc"), static_cast<int>(ERROR_INVALID_DATA));
        // Read back after the failed start, because writing out a table that could not be parsed
        // would destroy its contents.
        std::ifstream in(PathIn("services/services.json"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
    }
}

TEST_F(ServiceInfoTest, StartWaitsAndReportsWhatHappened)
{
    // Start returns 0 for a service that is already running or paused. The running row also
    // carries a start error, which would surface if a start were attempted. The two timeouts
    // differ: -1 means an earlier stop never finished, so no start was made, while
    // ERROR_SERVICE_REQUEST_TIMEOUT means the start was accepted but did not reach running. With
    // pendingLeft at 2, the old stop ends first and the service is then started.
    const ControlCase cases[] = {
        {"stopped", {}, 0, SERVICE_RUNNING},
        {"slow start", {.startSteps = 3}, 0, SERVICE_RUNNING},
        {"already running",
         {.state = SERVICE_RUNNING, .startError = ERROR_SERVICE_DISABLED},
         0,
         SERVICE_RUNNING},
        {"paused", {.state = SERVICE_PAUSED}, 0, SERVICE_PAUSED},
        {"disabled",
         {.startType = SERVICE_DISABLED},
         static_cast<int>(ERROR_SERVICE_DISABLED),
         SERVICE_STOPPED},
        {"refused", {.startError = 1069}, 1069, SERVICE_STOPPED},
        {"start never ends",
         {.startSteps = -1},
         static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT),
         SERVICE_START_PENDING},
        {"start ends stopped",
         {.startSteps = 2, .startEndsStopped = true},
         static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT),
         SERVICE_STOPPED},
        {"pending stop ends first", {.state = SERVICE_STOP_PENDING, .pendingLeft = 2}, 0, SERVICE_RUNNING},
        {"pending stop never ends",
         {.state = SERVICE_STOP_PENDING, .pendingLeft = -1},
         -1,
         SERVICE_STOP_PENDING},
    };
    for (const ControlCase& c : cases)
    {
        Put(L"svc", c.seed);
        EXPECT_EQ(StartServiceByName(L"svc"), c.expected) << c.what;
        EXPECT_EQ(StateOf(L"svc"), c.stateAfter) << c.what;
    }
    EXPECT_EQ(StartServiceByName(L"no such service"), static_cast<int>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceInfoTest, StopWaitsAndReportsWhatHappened)
{
    // The stopped row carries a stop error that would surface if a stop were sent, so its 0 shows
    // that none was. As with starting, -1 stands for a stop that was already pending and never
    // ended, and the timeout code for a stop this call requested itself.
    const ControlCase cases[] = {
        {"running", {.state = SERVICE_RUNNING}, 0, SERVICE_STOPPED},
        {"slow stop", {.state = SERVICE_RUNNING, .stopSteps = 4}, 0, SERVICE_STOPPED},
        {"already stopped", {.stopError = ERROR_INVALID_SERVICE_CONTROL}, 0, SERVICE_STOPPED},
        {"refused",
         {.state = SERVICE_RUNNING, .stopError = ERROR_INVALID_SERVICE_CONTROL},
         static_cast<int>(ERROR_INVALID_SERVICE_CONTROL),
         SERVICE_RUNNING},
        {"stop never ends",
         {.state = SERVICE_RUNNING, .stopSteps = -1},
         static_cast<int>(ERROR_SERVICE_REQUEST_TIMEOUT),
         SERVICE_STOP_PENDING},
        {"pending stop ends", {.state = SERVICE_STOP_PENDING, .pendingLeft = 3}, 0, SERVICE_STOPPED},
        {"pending stop never ends",
         {.state = SERVICE_STOP_PENDING, .pendingLeft = -1},
         -1,
         SERVICE_STOP_PENDING},
    };
    for (const ControlCase& c : cases)
    {
        Put(L"svc", c.seed);
        EXPECT_EQ(StopServiceByName(L"svc"), c.expected) << c.what;
        EXPECT_EQ(StateOf(L"svc"), c.stateAfter) << c.what;
    }
    EXPECT_EQ(StopServiceByName(L"no such service"), static_cast<int>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceInfoTest, TimeOutsFollowTheWaitHintOnTheServiceClock)
{
    // A stuck pending stop gives up once the wait hint has passed without progress...
    Put(L"svc", Seed{.state = SERVICE_STOP_PENDING, .pendingLeft = -1, .waitHint = 20000});
    std::uint64_t before = ServiceClock::Now();
    EXPECT_EQ(StartServiceByName(L"svc"), -1);
    std::uint64_t waited = ServiceClock::Now() - before;
    EXPECT_GT(waited, 20000u);
    // The wait may overshoot by one poll at most: 20000 / 10 = 2000, so it ends by 22000 ms.
    EXPECT_LE(waited, 20000u + 2000u) << "polls a tenth of the hint at a time";

    // ...while a stop that keeps showing progress is waited for past its hint.
    Put(L"svc", Seed{.state = SERVICE_RUNNING, .stopSteps = 30, .waitHint = 1000});
    before = ServiceClock::Now();
    EXPECT_EQ(StopServiceByName(L"svc"), 0);
    // Waiting more than 20 times the 1000 ms hint shows that the limit runs from the last sign of
    // progress, not from the start of the call.
    EXPECT_GT(ServiceClock::Now() - before, 1000u * 20);

    // A stopped service is stopped at once, without waiting.
    before = ServiceClock::Now();
    // Relies on the call above having left the service stopped.
    EXPECT_EQ(StopServiceByName(L"svc"), 0);
    EXPECT_EQ(ServiceClock::Now(), before);
}

TEST_F(ServiceInfoTest, StoppingAServiceStopsItsRunningDependentsFirst)
{
    Put(L"base", Seed{.state = SERVICE_RUNNING});
    // The dependency is written in capitals on purpose: it must still match "base". As "top"
    // depends on "middle", stopping "base" has to work down a chain of two.
    Put(L"middle", Seed{.state = SERVICE_RUNNING, .stopSteps = 2, .dependencies = {L"BASE"}});
    Put(L"top", Seed{.state = SERVICE_RUNNING, .stopSteps = 1, .dependencies = {L"middle"}});
    Put(L"idle", Seed{.dependencies = {L"base"}});
    Put(L"other", Seed{.state = SERVICE_RUNNING});

    EXPECT_EQ(StopServiceByName(L"base"), 0);
    for (const wchar_t* name : {L"base", L"middle", L"top", L"idle"})
        EXPECT_EQ(StateOf(name), SERVICE_STOPPED) << WideToUtf8(name);
    EXPECT_EQ(StateOf(L"other"), SERVICE_RUNNING);
}

TEST_F(ServiceInfoTest, ADependentThatWillNotStopKeepsTheServiceRunning)
{
    Put(L"base", Seed{.state = SERVICE_RUNNING});
    Put(L"stubborn", Seed{.state = SERVICE_RUNNING, .stopSteps = -1, .dependencies = {L"base"}});

    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // Listing dependents needs its own access right, besides the one for reading the status.
    SC_HANDLE service = OpenServiceW(manager, L"base", SERVICE_ENUMERATE_DEPENDENTS | SERVICE_QUERY_STATUS);
    ASSERT_NE(service, nullptr);
    std::uint64_t before = ServiceClock::Now();
    EXPECT_FALSE(StopDependentServices(manager, service));
    // The stubborn dependent never leaves its pending stop, so the call gives up only after more
    // than 30 seconds on the service clock.
    EXPECT_GT(ServiceClock::Now() - before, 30000u);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    // A dependent stuck in a pending stop still counts as running, so the base service is refused
    // its stop and stays up.
    EXPECT_EQ(StopServiceByName(L"base"), static_cast<int>(ERROR_DEPENDENT_SERVICES_RUNNING));
    EXPECT_EQ(StateOf(L"base"), SERVICE_RUNNING);
}

TEST_F(ServiceInfoTest, HandlesOnlyAllowWhatTheyWereOpenedFor)
{
    Put(L"svc", Seed{});
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_READ);
    SC_HANDLE service = OpenServiceW(manager, L"svc", SERVICE_QUERY_STATUS);
    ASSERT_NE(service, nullptr);
    // The handle was opened for status queries only, so the start is refused and the state checked
    // below stays stopped.
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SERVICE_STATUS_PROCESS status{};
    EXPECT_EQ(QueryServiceStatusProcess(service, &status), 0u);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(StateOf(L"svc"), SERVICE_STOPPED);

    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_FALSE(CloseServiceHandle(service));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // This function returns its error code directly, while the calls around it report failure
    // through their result and GetLastError.
    EXPECT_EQ(QueryServiceStatusProcess(service, &status), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenServiceW(service, L"svc", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_TRUE(CloseServiceHandle(manager));
}

// Both clients change the same table at once. If one wrote back a copy read before the other's
// change, some of the 50 services would end up not running.
TEST_F(ServiceInfoTest, TwoProcessesStartingServicesLoseNothing)
{
    const int perClient = 25;
    std::vector<std::wstring> first, second;
    for (int i = 0; i < perClient; ++i)
    {
        first.push_back(L"first-" + std::to_wstring(i));
        second.push_back(L"second-" + std::to_wstring(i));
        Put(first.back(), Seed{.startSteps = 1});
        Put(second.back(), Seed{.startSteps = 1});
    }
    // The clients inherit the environment when they start, so the variable must be set before both
    // Start calls and can be removed straight after.
    setenv("VNSM_SERVICE_CLOCK", "virtual", 1);
    CProcessEx a, b;
    ASSERT_EQ(a.Start(BuiltProgram("service_table_client"), first, true), 0);
    ASSERT_EQ(b.Start(BuiltProgram("service_table_client"), second, true), 0);
    unsetenv("VNSM_SERVICE_CLOCK");
    // Preset to a value other than 0, so that a Wait that never fills in the code cannot pass for
    // success.
    DWORD code = 99;
    ASSERT_TRUE(a.Wait(true, &code));
    EXPECT_EQ(code, 0u);
    code = 99;
    ASSERT_TRUE(b.Wait(true, &code));
    EXPECT_EQ(code, 0u);
    for (const auto* names : {&first, &second})
        for (const auto& name : *names)
            EXPECT_EQ(StateOf(name), SERVICE_RUNNING) << WideToUtf8(name);
}
