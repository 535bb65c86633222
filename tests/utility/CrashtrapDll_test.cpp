/*
 * Checks the loader of the crash-dump library: which message box each failure shows, how unloading
 * and loading again behave, and what a real crash leaves behind. Message boxes go to a recording
 * handler instead of the screen. For the crash, a forked child faults with the library loaded; the
 * parent then loads it on the same dump folder and receives the dump through an observer.
 */
#include "utility/CrashtrapDll.h"

#include "platform/win/MessageBox.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Replaces the message box handler for its own lifetime and puts the earlier one back. The handler
// keeps a pointer to this object, so it must stay where it is until it is destroyed.
class CapturedBoxes
{
public:
    CapturedBoxes()
    {
        m_old = MessageBoxService::SetHandler(
            [this](const MessageBoxService::Call& c)
            {
                calls.push_back(c);
                return IDOK;
            });
    }
    ~CapturedBoxes() { MessageBoxService::SetHandler(m_old); }
    std::vector<MessageBoxService::Call> calls;

private:
    MessageBoxService::Handler m_old;
};

struct LoadCase
{
    const char* name;
    const wchar_t* library;
    bool unwritableDumpFolder;
    const wchar_t* box; // nullptr: loads without a box
};

// GoogleTest finds this by its name and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrashtrapLoadTest : public ::testing::TestWithParam<LoadCase>
{
};

// Each failure shows its own system-modal box once and leaves the interface null.
TEST_P(CrashtrapLoadTest, FailureShowsItsBoxAndLeavesNoInterface)
{
    ScratchDir dir;
    std::string dumps = (dir.Path() / "dumps").string();
    if (GetParam().unwritableDumpFolder)
    {
        // A folder can't be made beneath a regular file, not even by root, whom missing write
        // permissions would not stop.
        std::ofstream(dir.Path() / "file") << "x";
        dumps = (dir.Path() / "file" / "dumps").string();
    }
    ::setenv("VNSM_CRASH_DIR", dumps.c_str(), 1);
    // Must exist before the loader, whose constructor already loads the library and may show its
    // box.
    CapturedBoxes boxes;
    CCrashtrapDll dll(GetParam().library);
    if (!GetParam().box)
    {
        EXPECT_NE(dll.GetInterface(), nullptr);
        EXPECT_TRUE(boxes.calls.empty());
        return;
    }
    EXPECT_EQ(dll.GetInterface(), nullptr);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, GetParam().box);
    EXPECT_EQ(boxes.calls[0].caption, L"提示");
    EXPECT_EQ(boxes.calls[0].type, MB_SYSTEMMODAL);
    EXPECT_EQ(boxes.calls[0].owner, nullptr);
}

// NullInterface loads the real library and fails merely through the dump folder. The box for
// Missing names crashtrap.dll even though another file name was asked for.
INSTANTIATE_TEST_SUITE_P(Cases, CrashtrapLoadTest,
                         ::testing::Values(LoadCase{"Loads", CCrashtrapDll::kLibraryName, false, nullptr},
                                           LoadCase{"Missing", L"no_such_crashtrap.dll", false,
                                                    L"无法加载DLL,crashtrap.dll"},
                                           LoadCase{"NoExport", L"vnsm_noexport.dll", false,
                                                    L"无法获取导出函数,getBLLDumpCatchMgrExportInterface"},
                                           LoadCase{"NullInterface", CCrashtrapDll::kLibraryName, true,
                                                    L"函数返回空,getBLLDumpCatchMgrExportInterface"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrashtrapDll, ReleaseUnloadsAndForgetsTheInterface)
{
    ScratchDir dir;
    ::setenv("VNSM_CRASH_DIR", dir.Path().c_str(), 1);
    CCrashtrapDll dll;
    ASSERT_NE(dll.GetInterface(), nullptr);
    EXPECT_TRUE(dll.Release());
    EXPECT_EQ(dll.GetInterface(), nullptr);
    EXPECT_TRUE(dll.FreeDll()); // nothing loaded: still true
    // After the release the same object can load again and gets a usable interface.
    EXPECT_TRUE(dll.Load());
    EXPECT_NE(dll.GetInterface(), nullptr);
}

class CountingObserver : public CDumpCatchObserverBase
{
public:
    void OnDumpCatched(const char* dumpPath) override
    {
        // The dump is read during the callback, so the checks don't depend on the dump file still
        // being there afterwards.
        std::ifstream in(dumpPath);
        std::stringstream s;
        s << in.rdbuf();
        dumps.push_back(s.str());
    }
    std::vector<std::string> dumps;
};

// A crashing process dies by its own signal and leaves a dump; the next start hands it to the
// observer once.
TEST(CrashtrapDll, CrashLeavesDumpForTheNextStartOnce)
{
    ScratchDir dir;
    ::setenv("VNSM_CRASH_DIR", dir.Path().c_str(), 1);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit alone, so it never runs the rest of the tests or the parent's
    // exit handlers. Its codes tell the failures apart: 2 for no interface, 4 for no page, 3 if
    // the write did not fault.
    if (child == 0)
    {
        CCrashtrapDll dll;
        if (!dll.GetInterface())
            ::_exit(2);
        // A page without access: a real fault, which the sanitizers leave to the signal.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            ::_exit(4);
        *static_cast<volatile int*>(page) = 1;
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A handler that ended the process with a normal exit would fail here: the signal has to
    // remain the cause of death.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / ("crash-" + std::to_string(child) + ".dmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / ("crash-" + std::to_string(child) + ".tmp")));

    CCrashtrapDll next;
    IBLLDumpCatchMgrExport* exportObject = next.GetInterface();
    ASSERT_NE(exportObject, nullptr);
    IDumpCatchMgr* mgr = exportObject->GetDumpCatchMgr();
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(mgr->RegisterObserver(nullptr));
    CountingObserver observer;
    // Registering delivers the waiting dump before it returns, which is why the count can be
    // checked right after.
    EXPECT_TRUE(mgr->RegisterObserver(&observer));
    ASSERT_EQ(observer.dumps.size(), 1u);
    // 11 is SIGSEGV on Linux. The line break at the end keeps a longer number from matching, here
    // and for the pid.
    EXPECT_NE(observer.dumps[0].find("signal 11\n"), std::string::npos);
    EXPECT_NE(observer.dumps[0].find("pid " + std::to_string(child) + "\n"), std::string::npos);
    EXPECT_NE(observer.dumps[0].find("stack\n"), std::string::npos);

    CountingObserver again;
    // The first observer used the dump up; a second one registers successfully but receives
    // nothing.
    EXPECT_TRUE(mgr->RegisterObserver(&again));
    EXPECT_TRUE(again.dumps.empty());
}
} // namespace
