// The GL probe on a private Xvfb: its answer follows the probe program's exit, the real probe
// finds Xvfb's GL on the CPU, a slow probe is waited for and one that hangs is ended without
// holding the window.
#include "platform/soui/sdl/SdlGlProbe.h"
#include "tests/support/KitFixture.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace SOUI;

namespace
{
class SdlGlProbeGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
        kit = std::make_unique<KitFixture>(false);
        ASSERT_TRUE(kit->Started());
        ASSERT_TRUE(SdlGlProbe::Chooses()) << "on X with no renderer named the kit chooses";
    }
    void TearDown() override { ::unsetenv("VNSM_GLPROBE"); }

    // A probe program made of a shell script.
    std::string Script(const std::string& name, const std::string& body)
    {
        const std::string path = (dir.Path() / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    XvfbServer x{64, 64};
    std::unique_ptr<KitFixture> kit;
    ScratchDir dir;
};

// Waits for what the probe's own process does (bounded only against a broken machine).
template <typename Done> bool Eventually(Done&& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace

TEST_F(SdlGlProbeGui, TheAnswerFollowsTheProbesExit)
{
    using A = SdlGlProbe::Answer;
    const struct
    {
        const char* name;
        std::string program;
        A want;
    } rows[] = {
        {"on a GPU", Script("gpu", "exit 0"), A::Gpu},
        {"on the CPU", Script("cpu", "exit 10"), A::Cpu},
        {"no GL at all", Script("nogl", "exit 11"), A::Cpu},
        {"SDL's video did not start", Script("novideo", "exit 1"), A::Unknown},
        {"crashed", Script("crash", "kill -SEGV $$"), A::Unknown},
        {"no such program", (dir.Path() / "missing").string(), A::Unknown},
        {"the real probe on Xvfb", std::string(VNSM_BIN_DIR) + "/GlProbe", A::Cpu},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ::setenv("VNSM_GLPROBE", row.program.c_str(), 1);
        SdlGlProbe probe;
        probe.Start();
        EXPECT_EQ(probe.Wait(60000), row.want);
        EXPECT_EQ(probe.Wait(0), row.want) << "asked again";
    }
}

// A probe on a busy machine is slow but works: it is waited for, however many periods it takes, as
// long as it gets time on a CPU in each.
TEST_F(SdlGlProbeGui, ASlowProbeIsWaitedForWhileItWorks)
{
    // Works until it has had three periods' time on a CPU, which takes at least as long in all.
    ::setenv("VNSM_GLPROBE",
             Script("slow", "while :; do read t rest < /proc/$$/schedstat; [ \"$t\" -gt 900000000 ] && exit 10; done")
                 .c_str(),
             1);
    SdlGlProbe probe;
    probe.Start();
    EXPECT_EQ(probe.Wait(300), SdlGlProbe::Answer::Cpu);
}

TEST_F(SdlGlProbeGui, AProbeThatHangsIsEndedAndTheWaitReturns)
{
    const std::string pidFile = (dir.Path() / "pid").string();
    ::setenv("VNSM_GLPROBE",
             Script("hang",
                    "echo $$ > " + pidFile + ".tmp && mv " + pidFile + ".tmp " + pidFile + "\nexec sleep 600")
                 .c_str(),
             1);
    SdlGlProbe probe;
    probe.Start();
    long pid = 0;
    ASSERT_TRUE(Eventually([&] { return (std::ifstream(pidFile) >> pid) && pid > 0; }))
        << "the probe never ran";
    EXPECT_EQ(probe.Wait(50), SdlGlProbe::Answer::Unknown);
    // Ended and reaped: no process of that number is left, not even a zombie.
    EXPECT_TRUE(Eventually([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }));
}
