/*
 * Checks the helpers that deal with the desktop session and the system: autostart entries,
 * shortcuts, folders, version strings, the shader compiler search, shutdown, drive lists and
 * semaphores. Tests that write files do so under a TempHome and read the entries back through
 * Slurp and ExecLine, so the text on disk is checked as well as the return value. What would act
 * on the machine or depend on it is passed in: a runner takes the power commands, a callback
 * answers the library search and a file lists the mounts. The runner is global, so its test puts
 * the former one back.
 */
#include "platform/win/Semaphore.h"
#include "platform/win/WinError.h"
#include "tests/support/TempHome.h"
#include "utility/SystemHelpers.h"
#include "utility/TextConv.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace fs = std::filesystem;

namespace
{
// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The Exec line of a desktop entry.
std::string ExecLine(const std::string& entry)
{
    const std::string text = Slurp(entry);
    // The leading line break makes sure that Exec= starts a line; the match is six characters
    // long, hence the + 6 below. With no such line the result is empty.
    const size_t at = text.find("\nExec=");
    if (at == std::string::npos)
        return {};
    return text.substr(at + 6, text.find('\n', at + 6) - at - 6);
}
} // namespace

TEST(SystemHelpers, AutoRunEntry)
{
    TempHome home;
    const std::wstring name = L"VNScreenMirroring.App";
    const std::string entry = home.Path("home/.config/autostart/VNScreenMirroring.App.desktop");
    const std::wstring exe = L"/opt/VN Screen/bin/VNScreenMirroring";

    EXPECT_FALSE(IsAutoRun(name));
    // An empty name or program is refused, even for a removal. The name becomes a file name, so
    // "../" would lead out of the folder, and a line break in the path would start a second Exec
    // line. The folder check at the end proves that refusal comes before anything is created.
    EXPECT_FALSE(SetAutoRun(true, L"", exe));
    EXPECT_FALSE(SetAutoRun(true, name, L""));
    EXPECT_FALSE(SetAutoRun(false, name, L""));
    EXPECT_FALSE(SetAutoRun(true, L"../escape", exe));
    EXPECT_FALSE(SetAutoRun(true, name, L"/bin/x\nExec=/bin/evil"));
    EXPECT_FALSE(fs::exists(home.Path("home/.config/autostart")));

    ASSERT_TRUE(SetAutoRun(true, name, exe));
    EXPECT_TRUE(IsAutoRun(name));
    // The quotes keep the path one argument in spite of its space.
    EXPECT_EQ(ExecLine(entry), "\"/opt/VN Screen/bin/VNScreenMirroring\"");
    EXPECT_NE(Slurp(entry).find("[Desktop Entry]\nType=Application\nName=VNScreenMirroring.App\n"),
              std::string::npos);
    // A path far longer than the old 1024-byte read still counts as set.
    ASSERT_TRUE(SetAutoRun(true, name, L"/" + std::wstring(2000, L'p')));
    EXPECT_TRUE(IsAutoRun(name));

    EXPECT_TRUE(SetAutoRun(false, name, exe));
    EXPECT_FALSE(IsAutoRun(name));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(SetAutoRun(false, name, exe)); // nothing to remove is no failure

    // A startup folder that cannot be made is reported.
    home.WriteFile("blocker", "");
    // The blocker is a regular file, so no folder can be made below it, whatever rights the user
    // has.
    home.SetEnv("VNSM_STARTUP_DIR", home.Path("blocker/autostart"));
    EXPECT_FALSE(SetAutoRun(true, name, exe));
}

TEST(SystemHelpers, ExecQuotingKeepsOneArgument)
{
    TempHome home;
    struct Case
    {
        std::wstring path;
        std::string exec;
    };
    // Two layers of escaping apply. Quoting puts a backslash before a quote, backtick, dollar sign
    // or backslash, and the entry's string format then doubles each backslash: a quote ends up
    // with two before it, and one backslash becomes four. A percent sign is doubled because a
    // single one starts a field code.
    const Case cases[] = {
        {L"/p/a\"b", "\"/p/a\\\\\"b\""}, {L"/p/$HOME`x`", "\"/p/\\\\$HOME\\\\`x\\\\`\""},
        {L"/p/100%", "\"/p/100%%\""},    {L"/p/back\\slash", "\"/p/back\\\\\\\\slash\""},
        {L"/p/程序", "\"/p/程序\""},
    };
    for (const Case& c : cases)
    {
        // Each row sets the same name again, so the entry is replaced without being removed first.
        ASSERT_TRUE(SetAutoRun(true, L"x", c.path));
        EXPECT_EQ(ExecLine(home.Path("home/.config/autostart/x.desktop")), c.exec) << WideToUtf8(c.path);
    }
}

TEST(SystemHelpers, Shortcut)
{
    TempHome home;
    const std::wstring link = home.WPath("menu/sub/Mirror.desktop");
    // The folders menu and sub do not exist yet; CreateShortcut has to make them. The argument
    // string is split with its quotes respected, so it yields two arguments, --mode and "a b",
    // each quoted again in the entry.
    ASSERT_TRUE(
        CreateShortcut(link, L"/opt/p/prog", L"--mode \"a b\"", L"Mirror\nphones", L"/opt/p/icon.png", 0));
    const std::string text = Slurp(home.Path("menu/sub/Mirror.desktop"));
    EXPECT_NE(text.find("Name=Mirror\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/p/prog\" \"--mode\" \"a b\"\n"), std::string::npos) << text;
    // The working folder is the one that holds the shortcut, not the program's /opt/p.
    EXPECT_NE(text.find("Path=" + home.Path("menu/sub") + "\n"), std::string::npos);
    // A value must stay on one line, so the line break is written as a backslash and an n.
    EXPECT_NE(text.find("Comment=Mirror\\nphones\n"), std::string::npos);
    EXPECT_NE(text.find("Icon=/opt/p/icon.png\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(home.Path("menu/sub/Mirror.desktop").c_str(), &st), 0);
    // Some desktops refuse to launch an entry whose file is not executable.
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    home.WriteFile("file", "");
    EXPECT_FALSE(CreateShortcut(home.WPath("file/x.desktop"), L"/opt/p/prog", L"", L"", L"", 0));
    EXPECT_FALSE(CreateShortcut(L"", L"/opt/p/prog", L"", L"", L"", 0));
}

TEST(SystemHelpers, FoldersOfPaths)
{
    struct Case
    {
        std::wstring path, folder;
    };
    // A trailing slash does not count as a level, so "/a/b/" gives "/a" just as "/a/b.txt" does.
    // The root is its own folder and a bare name has none. The last path has 301 characters and
    // gives an empty result where "/" would be its folder: such a length is refused.
    const Case cases[] = {
        {L"/a/b.txt", L"/a"},
        {L"/a/b/", L"/a"},
        {L"/a", L"/"},
        {L"/", L"/"},
        {L"a", L""},
        {L"C:\\a\\b", L"C:\\a"},
        {L"/" + std::wstring(300, L'x'), L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFolderOfPath(c.path), c.folder) << WideToUtf8(c.path);

    TempHome home;
    EXPECT_TRUE(CreateDirectoryChain(home.WPath("c1/c2/c3")));
    EXPECT_TRUE(fs::is_directory(home.Path("c1/c2/c3")));
    // A chain that is already there is a success.
    EXPECT_TRUE(CreateDirectoryChain(home.WPath("c1/c2/c3")));
    home.WriteFile("f", "");
    // A regular file in the way is a failure, both as a parent and as the last part.
    EXPECT_FALSE(CreateDirectoryChain(home.WPath("f/g")));
    EXPECT_FALSE(CreateDirectoryChain(home.WPath("f")));
}

TEST(SystemHelpers, Versions)
{
    struct Case
    {
        std::string release;
        bool ok;
        FileVersion want;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", true, {6, 1, 0, 18}},
        {"5.15.153.1-microsoft-standard-WSL2", true, {5, 15, 153, 0}},
        {"6.8.0", true, {6, 8, 0, 0}},
        {"4.19", true, {4, 19, 0, 0}},
        {"6.5.0-rc3", true, {6, 5, 0, 0}},
        {"6", false, {}},
        {"", false, {}},
        {"x.y", false, {}},
        {"99999999999.1", false, {}},
    };
    for (const Case& c : cases)
    {
        // The sevens expose a field that was left alone: "4.19" must set build and revision to 0.
        FileVersion v{7, 7, 7, 7};
        EXPECT_EQ(ParseKernelRelease(c.release, v), c.ok) << c.release;
        if (c.ok)
        {
            EXPECT_EQ(v.major, c.want.major) << c.release;
            EXPECT_EQ(v.minor, c.want.minor) << c.release;
            EXPECT_EQ(v.build, c.want.build) << c.release;
            EXPECT_EQ(v.revision, c.want.revision) << c.release;
        }
    }
    // The running kernel differs between machines, so its own release string supplies the expected
    // numbers.
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    FileVersion running;
    ASSERT_TRUE(ParseKernelRelease(u.release, running));
    EXPECT_EQ(GetWindowsVersion().major, running.major);
    EXPECT_EQ(GetWindowsVersion().minor, running.minor);

    FileVersion lib;
    // Numbers after the fourth are ignored, so the 5 is dropped and the revision is 4. Nothing
    // after ".so", or a letter within a number, is a failure.
    EXPECT_TRUE(ParseLibraryVersion("libx.so.1.2.3.4.5", lib));
    EXPECT_EQ(lib.revision, 4u);
    EXPECT_FALSE(ParseLibraryVersion("libx.so", lib));
    EXPECT_FALSE(ParseLibraryVersion("libx.so.1a", lib));
}

TEST(SystemHelpers, ShaderCompilerProbeOrder)
{
    std::vector<std::wstring> tried;
    EXPECT_TRUE(FindD3DCompilerDll(
        [&](const std::wstring& name)
        {
            tried.push_back(name);
            return name == L"D3DCompiler_47.dll";
        }));
    // From 30 up to the hit at 47 makes 18 names, so the search goes upwards one by one and stops
    // at the first success. When nothing is found it goes on to 99.
    ASSERT_EQ(tried.size(), 18u);
    EXPECT_EQ(tried.front(), L"D3DCompiler_30.dll");
    tried.clear();
    EXPECT_FALSE(FindD3DCompilerDll(
        [&](const std::wstring& name)
        {
            tried.push_back(name);
            return false;
        }));
    EXPECT_EQ(tried.back(), L"D3DCompiler_99.dll");
    EXPECT_FALSE(CanUseD3DCompiler());
}

TEST(SystemHelpers, ShutdownGoesThroughTheRunner)
{
    std::vector<std::vector<std::string>> calls;
    // The former runner is kept to be put back below. The new one holds a reference to calls and
    // must not outlive this test.
    PowerRunner old = SetPowerRunner(
        [&](const std::vector<std::string>& args)
        {
            calls.push_back(args);
            return true;
        });
    // Kinds outside 0 to 2 fail before the runner is called.
    EXPECT_EQ(ShutdownSystem(3, false), FALSE);
    EXPECT_EQ(ShutdownSystem(-1, true), FALSE);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ShutdownSystem(1, true), TRUE);
    EXPECT_EQ(ShutdownSystem(2, false), TRUE);
    EXPECT_EQ(ShutdownSystem(0, false), TRUE);
    // A runner that fails makes the whole call fail. It records nothing, so calls stays at three
    // entries.
    SetPowerRunner([](const std::vector<std::string>&) { return false; });
    EXPECT_EQ(ShutdownSystem(1, false), FALSE);
    SetPowerRunner(old);
    ASSERT_EQ(calls.size(), 3u);
    // The second argument, true for this call only, adds --ignore-inhibitors.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"systemctl", "poweroff", "--ignore-inhibitors"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"systemctl", "reboot"}));
    EXPECT_EQ(calls[2].at(0), "loginctl");
}

TEST(SystemHelpers, DriveListForTheUser)
{
    TempHome home;
    home.MakeDir("data");
    home.WriteFile("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + home.Path("data") + " ext4 rw 0 0\n");
    home.SetEnv("VNSM_MOUNTS_FILE", home.Path("mounts"));
    // The filler shows that the terminators come from the call and were not there before.
    std::vector<wchar_t> buf(512, L'#');
    ASSERT_EQ(GetLogicalDrivesAsUser(static_cast<DWORD>(buf.size()), buf.data()), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf.data()), L"/");
    // The entries follow each other, each with its own terminator: "/" takes index 0, its zero
    // index 1, and the next begins at 2. The mount point gains a trailing slash.
    EXPECT_EQ(std::wstring(buf.data() + 2), home.WPath("data/"));
    wchar_t small[3];
    EXPECT_EQ(GetLogicalDrivesAsUser(3, small), ERROR_INSUFFICIENT_BUFFER);
    // On failure the buffer holds an empty string, so a caller that ignores the error reads no
    // half-written list.
    EXPECT_EQ(small[0], 0);
    home.WriteFile("mounts", "");
    EXPECT_NE(GetLogicalDrivesAsUser(static_cast<DWORD>(buf.size()), buf.data()), ERROR_SUCCESS);
}

TEST(SystemHelpers, ReleaseWaitsOutAFullSemaphore)
{
    // Created full, with one count of at most one, so a plain release fails at once.
    HANDLE sem = CreateSemaphoreW(nullptr, 1, 1, nullptr);
    ASSERT_NE(sem, nullptr);
    EXPECT_FALSE(ReleaseSemaphore(sem, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);

    LONG previous = -1;
    // Either thread may come first: if the release does, it meets a full semaphore and has to try
    // again. The reference to previous is read only after get() has joined the call.
    auto release = std::async(std::launch::async, [&] { return ReleaseSemaphoreRetry(sem, 1, &previous); });
    // Taking the one count makes room; the retrying release then gets through.
    EXPECT_EQ(WaitForSingleObject(sem, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(release.get());
    // This is the count before the release that got through, when the waiting thread had already
    // taken the only one.
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    // Exactly one count came back: the wait above took it and this one finds none.
    EXPECT_EQ(WaitForSingleObject(sem, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Only a full semaphore is worth another try. A null handle, a count of zero and a closed
    // handle must fail at once, or the loop would never end.
    EXPECT_FALSE(ReleaseSemaphoreRetry(nullptr, 1, nullptr));
    EXPECT_FALSE(ReleaseSemaphoreRetry(sem, 0, nullptr)); // a failure other than a full semaphore
    CloseHandle(sem);
    EXPECT_FALSE(ReleaseSemaphoreRetry(sem, 1, nullptr));
    // An initial count above the maximum is refused, and so is a semaphore with a name.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 2, 1, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, L"named"), nullptr);
}
