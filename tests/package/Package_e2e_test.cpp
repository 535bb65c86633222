// The Debian package as scripts/package.sh makes it from the program as ./run.sh builds it (the
// suite's Package.Build step puts it in VNSM_PACKAGE_DIR): what it holds and who owns it, what
// Debian's and the desktop's checkers say of it, and its setup agent once unpacked, which acts
// as root from the root-owned tree and refuses from a user's folder.
#include "prepagent/AgentExitCode.h"
#include "tests/support/AgentAsRootRig.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const std::string kTree = "/usr/lib/vnscreenmirroring";
const std::string kAppId = "com.example.vnscreenmirroring";

struct Command
{
    int status = -1;
    std::string output; // standard output and error
};

Command Shell(const std::string& command)
{
    Command run;
    FILE* out = ::popen((command + " 2>&1").c_str(), "r");
    if (!out)
        return run;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), out)) > 0)
        run.output.append(buf, n);
    const int status = ::pclose(out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// The one .deb the package step made.
fs::path Deb()
{
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(VNSM_PACKAGE_DIR))
        if (entry.path().extension() == ".deb")
            debs.push_back(entry.path());
    return debs.size() == 1 ? debs[0] : fs::path();
}

// One line of `dpkg-deb -c`: mode, owner/group, size, date, time, ./path [-> target].
struct Entry
{
    std::string mode, owner, target;
};

std::map<std::string, Entry> Listing(const fs::path& deb)
{
    std::map<std::string, Entry> entries;
    std::istringstream lines(Shell("dpkg-deb -c " + Quoted(deb)).output);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        Entry e;
        std::string size, date, time, path, arrow;
        if (!(fields >> e.mode >> e.owner >> size >> date >> time >> path))
            continue;
        if (fields >> arrow >> e.target && arrow != "->")
            e.target.clear();
        if (path.size() > 1 && path.back() == '/')
            path.pop_back();
        entries[path.substr(1)] = e; // without the leading "."
    }
    return entries;
}

class Package : public ::testing::Test
{
protected:
    void SetUp() override
    {
        deb = Deb();
        ASSERT_FALSE(deb.empty()) << "no single .deb in " << VNSM_PACKAGE_DIR;
    }

    // The package's files as dpkg puts them, under `folder`.
    fs::path Unpack(const std::string& folder)
    {
        const fs::path root = dir.Path() / folder;
        fs::create_directories(root);
        const Command run = Shell("dpkg-deb -x " + Quoted(deb) + " " + Quoted(root));
        EXPECT_EQ(run.status, 0) << run.output;
        return root;
    }

    fs::path deb;
    ScratchDir dir;
};
} // namespace

TEST_F(Package, HoldsEveryPartOwnedByRootAndWritableByRootAlone)
{
    const char* const program = "-rwxr-xr-x";
    const char* const file = "-rw-r--r--";
    const struct
    {
        std::string path;
        const char* mode;       // nullptr: a link to `target`
        std::string target;
    } rows[] = {
        {"/usr/bin/vnscreenmirroring", nullptr, "../lib/vnscreenmirroring/VNScreenMirroring"},
        {kTree + "/VNScreenMirroring", program, ""},
        {kTree + "/PrepAgent", program, ""},
        {kTree + "/GlProbe", program, ""},
        {kTree + "/HwEncProbe", program, ""},
        {kTree + "/QvSetupLoading", program, ""},
        {kTree + "/QvUp", program, ""},
        {kTree + "/libQvAirPlay.so", file, ""},
        {kTree + "/libcrashtrap.so", file, ""},
        {kTree + "/libpromo.so", file, ""},
        {kTree + "/librender-skia.so", file, ""},
        {kTree + "/libimgdecoder-gdip.so", file, ""},
        {kTree + "/libtranslator.so", file, ""},
        {kTree + "/libnode.so", file, ""},
        {"/usr/share/applications/" + kAppId + ".desktop", file, ""},
        {"/usr/share/metainfo/" + kAppId + ".metainfo.xml", file, ""},
        {"/usr/share/polkit-1/actions/" + kAppId + ".policy", file, ""},
        {"/usr/share/icons/hicolor/16x16/apps/" + kAppId + ".png", file, ""},
        {"/usr/share/icons/hicolor/24x24/apps/" + kAppId + ".png", file, ""},
        {"/usr/share/icons/hicolor/32x32/apps/" + kAppId + ".png", file, ""},
        {"/usr/share/icons/hicolor/48x48/apps/" + kAppId + ".png", file, ""},
        {"/usr/share/icons/hicolor/64x64/apps/" + kAppId + ".png", file, ""},
        {"/usr/share/icons/hicolor/256x256/apps/" + kAppId + ".png", file, ""},
        {"/usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg", file, ""},
        {"/usr/share/man/man1/vnscreenmirroring.1.gz", file, ""},
        {"/usr/share/doc/vnscreenmirroring/copyright", file, ""},
        {"/usr/share/doc/vnscreenmirroring/changelog.gz", file, ""},
        {"/usr/share/lintian/overrides/vnscreenmirroring", file, ""},
    };
    const std::map<std::string, Entry> entries = Listing(deb);
    ASSERT_FALSE(entries.empty());
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.path);
        const auto found = entries.find(r.path);
        ASSERT_NE(found, entries.end());
        EXPECT_EQ(r.mode ? found->second.mode : found->second.target, r.mode ? r.mode : r.target);
    }
    for (const auto& entry : entries)
    {
        const std::string& path = entry.first; // named, not bound: clang before 16 takes no binding into a lambda
        const Entry& e = entry.second;
        SCOPED_TRACE(path);
        EXPECT_EQ(e.owner, "root/root");
        if (e.mode[0] != 'l')
        {
            EXPECT_TRUE(e.mode[5] != 'w' && e.mode[8] != 'w') << e.mode;
        }
        // Nothing in the program's folder the rows do not name (a test helper, a stand-in).
        if (path.rfind(kTree + "/", 0) == 0)
        {
            EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const auto& r) { return r.path == path; }));
        }
    }

    // What apt installs with it.
    const struct
    {
        const char* field;
        const char* package;
    } relations[] = {
        {"Depends", "adb"},        {"Depends", "libsdl2-2.0-0"}, {"Depends", "libwebkit2gtk-4.1-0"},
        {"Recommends", "avahi-daemon"}, {"Recommends", "pkexec"},
    };
    for (const auto& r : relations)
    {
        const Command field = Shell(std::string("dpkg-deb -f ") + Quoted(deb) + " " + r.field);
        EXPECT_NE((", " + field.output).find(std::string(", ") + r.package), std::string::npos)
            << r.field << ": " << field.output;
    }
    // Built without the phone-side server (as the suite packages it), it tells that the first
    // connect over USB fetches the server from the internet.
    const Command description = Shell("dpkg-deb -f " + Quoted(deb) + " Description");
    EXPECT_NE(description.output.find("offers to download it from the internet"), std::string::npos)
        << description.output;
}

TEST_F(Package, PassesLintianAndTheDesktopsValidators)
{
    const fs::path root = Unpack("root");
    const fs::path metainfo = root / ("usr/share/metainfo/" + kAppId + ".metainfo.xml");
    const struct
    {
        const char* what;
        std::string command;
    } rows[] = {
        // Every tag down to the pedantic ones: hardening, descriptions, layout.
        {"lintian, no tag", "lintian -I --pedantic --fail-on error,warning,info,pedantic " + Quoted(deb)},
        {"the desktop entry", "desktop-file-validate " + Quoted(root / ("usr/share/applications/" + kAppId + ".desktop"))},
        {"the AppStream metainfo", "appstreamcli validate --pedantic --no-net " + Quoted(metainfo)},
    };
    for (const auto& r : rows)
    {
        const Command run = Shell(r.command);
        EXPECT_EQ(run.status, 0) << r.what << ":\n" << run.output;
    }

    // Software centres show the release the package installs.
    pugi::xml_document info;
    ASSERT_TRUE(info.load_file(metainfo.c_str()));
    const pugi::xml_node release = info.child("component").child("releases").child("release");
    std::string version = Shell("dpkg-deb -f " + Quoted(deb) + " Version").output;
    version.erase(version.find_last_not_of("\n") + 1);
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(release.attribute("version").value(), version);
}

// Debian's hardening, which lintian checks in every package: relocations read-only and bound at
// start (the agent runs as root), and the fortified libc calls where the compiler could use them.
TEST_F(Package, ItsProgramsAreBuiltWithDebiansHardening)
{
    const fs::path tree = Unpack("root") / kTree.substr(1);
    // Every program and library in the tree; the two below are among them.
    for (const auto& entry : fs::directory_iterator(tree))
    {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Command dynamic = Shell("readelf -W -d " + Quoted(entry.path()));
        ASSERT_EQ(dynamic.status, 0) << dynamic.output;
        EXPECT_NE(dynamic.output.find("BIND_NOW"), std::string::npos) << dynamic.output;
        const Command headers = Shell("readelf -W -l " + Quoted(entry.path()));
        EXPECT_NE(headers.output.find("GNU_RELRO"), std::string::npos) << headers.output;
    }
    for (const char* program : {"PrepAgent", "VNScreenMirroring"})
    {
        SCOPED_TRACE(program);
        const Command symbols = Shell("readelf -W --dyn-syms " + Quoted(tree / program));
        ASSERT_EQ(symbols.status, 0) << symbols.output;
        EXPECT_NE(symbols.output.find("_chk@"), std::string::npos) << symbols.output;
    }
}

// pkexec finds an action by the path it runs and the first argument: each verb the program sends
// gets a prompt that says what is done, and any other verb the general one.
TEST_F(Package, PolkitActionsNameTheInstalledAgentForEachVerb)
{
    const fs::path root = Unpack("root");
    pugi::xml_document policy;
    ASSERT_TRUE(policy.load_file((root / ("usr/share/polkit-1/actions/" + kAppId + ".policy")).c_str()));
    std::map<std::string, std::string> messages; // by first argument, "" for any
    for (const pugi::xml_node action : policy.child("policyconfig").children("action"))
    {
        std::string path, argv1;
        for (const pugi::xml_node note : action.children("annotate"))
        {
            const std::string key = note.attribute("key").value();
            if (key == "org.freedesktop.policykit.exec.path")
                path = note.text().get();
            else if (key == "org.freedesktop.policykit.exec.argv1")
                argv1 = note.text().get();
        }
        SCOPED_TRACE(action.attribute("id").value());
        EXPECT_EQ(path, kTree + "/PrepAgent");
        EXPECT_STREQ(action.child("defaults").child_value("allow_active"), "auth_admin_keep");
        EXPECT_TRUE(messages.emplace(argv1, action.child_value("message")).second) << "twice: " << argv1;
    }
    EXPECT_EQ(::access((root / (kTree.substr(1) + "/PrepAgent")).c_str(), X_OK), 0);
    for (const char* verb : {"createrule", "1", "0", "stopserver", "install_libusbwin32", "uninstall_libusbwin32", ""})
    {
        const std::string argv1 = *verb ? std::string("--type=") + verb : "";
        SCOPED_TRACE(argv1);
        ASSERT_EQ(messages.count(argv1), 1u);
        EXPECT_EQ(messages[argv1].rfind("Authentication is required to ", 0), 0u) << messages[argv1];
    }
}

// pkexec runs the agent as root with its own small environment.
TEST_F(Package, TheAgentActsAsRootFromTheInstalledTreeAndRefusesFromAUsersFolder)
{
    if (const std::string why = vnsm_test::AgentAsRootRig::Unavailable(); !why.empty())
    {
        ASSERT_NE(geteuid(), 0u) << "unshare -rm failed as root: " << why;
        GTEST_SKIP() << why;
    }
    vnsm_test::AgentAsRootRig rig(dir.Path());
    const std::vector<std::string> pkexecEnv{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "PKEXEC_UID=1000", "HOME=/root",
                                             "USER=root", "LOGNAME=root", "SHELL=/bin/sh"};
    const struct
    {
        const char* what;
        bool usersFolder; // the test must be root to give it to a user
        int exitCode;
    } rows[] = {
        {"unpacked as root, as dpkg installs it", false, kAgentDone},
        {"unpacked into a user's folder", true, kAgentUnsafeLocation},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        if (r.usersFolder && geteuid() != 0)
            continue;
        rig.Reset();
        const fs::path root = Unpack(r.usersFolder ? "user" : "root");
        for (const auto& entry : fs::recursive_directory_iterator(root))
        {
            if (r.usersFolder)
            {
                ASSERT_EQ(::lchown(entry.path().c_str(), 1000, 1000), 0) << entry.path();
            }
        }
        const vnsm_test::AgentRun run = rig.RunInstaller(root / kTree.substr(1) / "PrepAgent", pkexecEnv);
        EXPECT_EQ(run.exitCode, r.exitCode) << run.output;
        const std::string calls = rig.Calls();
        if (r.exitCode == kAgentDone)
        {
            EXPECT_TRUE(vnsm_test::AgentAsRootRig::InstalledAndStartedBonjour(calls)) << calls;
        }
        else
        {
            EXPECT_EQ(calls, "");
            EXPECT_NE(run.output.find("refused to act as root: "), std::string::npos) << run.output;
        }
    }
}
