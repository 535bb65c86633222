// The stores the elevated agent writes as root: nothing planted in the store's folder may send a
// read or a write elsewhere, and a folder that someone else can change is not used at all.
#include "platform/win/LockedStore.h"

#include "platform/win/FirewallRuleStore.h"
#include "platform/win/NetFw.h"
#include "platform/win/PrivateProfile.h"
#include "platform/win/ServiceTable.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SmallTmpfs.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Reads past the store, straight from the disk, and follows links. A missing file gives an empty
// string, so a test that needs to know whether the file exists checks that separately.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next step looks at it.
void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces the whole content, whatever was there, and returns what Update returns: 0 on success,
// otherwise an errno value such as EPERM.
int Put(CLockedStore& store, const std::string& text)
{
    return store.Update(
        [&](std::string& content)
        {
            content = text;
            return true;
        });
}

// A nobody of this machine, for folders that belong to someone else.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;
} // namespace

TEST(LockedStore, LinksPlantedInTheFolderAreNeverFollowed)
{
    struct Case
    {
        const char* name;
        std::string link;   // the store's name that is a link to the victim
        bool victimExists;  // the victim holds "secret" (else the link dangles)
        bool updateWorks;   // a planted temporary name is no obstacle, only ignored
    };
    // The store's temporary name ends in the process id, so the test has to build the same name to
    // occupy it.
    const std::string pid = std::to_string(getpid());
    const std::vector<Case> cases = {
        {"the lock is a link", "store.txt.lock", false, false},
        {"the lock is a link to a file", "store.txt.lock", true, false},
        {"the data file is a link", "store.txt", true, false},
        {"the temporary name is taken by a link", "store.txt.tmp." + pid, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path victim = dir.Path() / "victim";
        if (c.victimExists)
            WriteFile(victim, "secret");
        fs::create_directory(dir.Path() / "store");
        fs::create_symlink(victim, dir.Path() / "store" / c.link);
        CLockedStore store((dir.Path() / "store" / "store.txt").string());

        // The text set beforehand shows that a failed Read empties the string instead of leaving
        // old content in it.
        std::string content = "unread";
        const int readErr = store.Read(content);
        // With the temporary name taken there is no data file yet, so the result of this first
        // Read is left unchecked for that case.
        if (c.link == "store.txt" || (c.link == "store.txt.lock"))
        {
            EXPECT_NE(readErr, 0);
            EXPECT_EQ(content, "");
        }
        EXPECT_EQ(Put(store, "new rules") == 0, c.updateWorks);
        // In the first case the link dangles, so opening the lock through it with permission to
        // create would have made the victim appear.
        EXPECT_EQ(fs::exists(victim), c.victimExists) << "nothing is created through a link";
        if (c.victimExists)
            EXPECT_EQ(ReadFile(victim), "secret");
        EXPECT_TRUE(fs::is_symlink(dir.Path() / "store" / c.link)) << "the link stays as it was";
        if (c.updateWorks)
        {
            // symlink_status does not follow links, so store.txt itself must be a regular file.
            // Writing through the planted temporary name and renaming it would have left a link
            // here.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / "store" / "store.txt")));
            ASSERT_EQ(store.Read(content), 0);
            EXPECT_EQ(content, "new rules");
        }
    }
}

TEST(LockedStore, AFolderThatOthersCanWriteIsRefused)
{
    // The sticky bit keeps users from removing each other's files but still lets them create new
    // ones, so 01777 is refused like 0777. In 0703 the group has no rights at all, and the write
    // bit for others alone is enough to refuse.
    const std::vector<std::pair<const char*, mode_t>> cases = {
        {"everyone may write", 0777},
        {"everyone may write, sticky", 01777},
        {"others may write", 0703},
    };
    for (const auto& [name, mode] : cases)
    {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const fs::path folder = dir.Path() / "store";
        fs::create_directory(folder);
        WriteFile(folder / "store.txt", "old rules");
        // chmod sets the exact mode, while a mode given at creation would be cut down by the
        // umask.
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        CLockedStore store((folder / "store.txt").string());
        std::string content;
        EXPECT_EQ(store.Read(content), EPERM);
        EXPECT_EQ(Put(store, "new rules"), EPERM);
        EXPECT_EQ(ReadFile(folder / "store.txt"), "old rules");
        EXPECT_FALSE(fs::exists(folder / "store.txt.lock")) << "nothing is created in such a folder";

        // The same folder made private again serves as before.
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        // This is the store object that was refused a moment ago, so the folder is judged again at
        // each call and not once in the constructor.
        EXPECT_EQ(Put(store, "new rules"), 0);
        EXPECT_EQ(ReadFile(folder / "store.txt"), "new rules");
    }
}

// Root is the one who can give a folder away, and the agent runs as root.
TEST(LockedStore, AsRootAFolderOfAnotherUserOrGroupIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can hand a folder to another user";
    struct Case
    {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool used;
    };
    // A group's write permission is accepted when the group is root's own. Mode 0775 passes with
    // group 0 and fails with kOtherGroup, and the same foreign group passes with 0755, where it
    // cannot write.
    const std::vector<Case> cases = {
        {"root's, private", 0, 0, 0700, true},
        {"root's, readable by all", 0, 0, 0755, true},
        {"root's, writable by root's group", 0, 0, 0775, true},
        {"another user's", kOtherUser, 0, 0755, false},
        {"root's, writable by another group", 0, kOtherGroup, 0775, false},
        {"root's, another group that cannot write", 0, kOtherGroup, 0755, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path folder = dir.Path() / "store";
        fs::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        CLockedStore store((folder / "store.txt").string());
        EXPECT_EQ(Put(store, "rules"), c.used ? 0 : EPERM);
        std::string content;
        EXPECT_EQ(store.Read(content), c.used ? 0 : EPERM);
        // A refused Read must leave the string empty as well as return EPERM.
        EXPECT_EQ(content, c.used ? "rules" : "");
    }
}

// The rule for a process of an ordinary user, who cannot make such folders to try them on.
TEST(LockedStore, AUsersOwnFolderIsTrustedAndNoOneElses)
{
    const uid_t user = 1000;
    const gid_t group = 1000;
    struct Case
    {
        const char* name;
        uid_t owner;
        gid_t folderGroup;
        mode_t mode;
        bool trusted;
    };
    // A folder of root's is accepted for an ordinary user too, since root can change the user's
    // files anyway. Another user's folder is refused even with mode 0700, because its owner can
    // open it up at will. Mode 0757 fails through the write bit for others, although the group is
    // the user's own.
    const std::vector<Case> cases = {
        {"the user's", user, group, 0755, true},
        {"the user's, writable by the user's own group", user, group, 0775, true},
        {"root's", 0, 0, 0755, true},
        {"another user's", 1001, 1001, 0700, false},
        {"the user's, writable by a shared group", user, 100, 0775, false},
        {"the user's, writable by everyone", user, group, 0757, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rule takes plain numbers and touches no disk, so owners that an ordinary user could
        // not create can be tried here.
        EXPECT_EQ(CLockedStore::IsTrustedFolder(c.owner, c.folderGroup, c.mode, user, group), c.trusted);
    }
}

TEST(LockedStore, ErrorsAsTheStoresReportThem)
{
    // EPERM is what the stores return for a folder they refuse, so callers see that as access
    // denied. An exhausted quota counts as a full disk, and ELOOP, like EIO, becomes the general
    // failure.
    const struct
    {
        int err;
        DWORD error;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_ACCESS_DENIED},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {ELOOP, ERROR_GEN_FAILURE},
        {EIO, ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLockedStore::Win32Error(c.err), c.error) << c.err;
}

// The service table and the firewall store on a disk with no byte left: both say the disk is
// full, and what they held stays as it was.
TEST(LockedStore, AFullDiskIsReportedAsFullByTheServiceTableTheFirewallStoreAndTheSettingsFile)
{
    ScratchDir dir;
    vnsm_test::SmallTmpfs disk(dir.Path() / "disk");
    if (!disk.Ok())
        GTEST_SKIP() << "no small tmpfs: " << disk.Why();
    // The services and firewall folders do not exist yet; the first Put and Add have to create
    // them. The settings folder is made by hand further down.
    CServiceTable services((disk.Path() / "services/services.json").string());
    CFirewallRuleStore rules((disk.Path() / "firewall/rules.json").string());
    ServiceTableEntry first;
    first.record.name = L"Bonjour Service";
    ASSERT_EQ(services.Put(first), 0u);
    FirewallRuleRecord rule;
    rule.name = L"VNPhoneMirror";
    rule.applicationName = L"/opt/VNScreenMirroring";
    ASSERT_EQ(rules.Add(rule), S_OK);
    std::filesystem::create_directory(disk.Path() / "settings");
    // The mode is set explicitly so that the umask of the test run cannot leave the folder
    // writable by others.
    std::filesystem::permissions(disk.Path() / "settings", std::filesystem::perms(0755));
    const std::wstring ini = (disk.Path() / "settings/config.ini").wstring();
    ASSERT_TRUE(WritePrivateProfileStringW(L"PUBLIC", L"audio", L"1", ini.c_str()));
    // These copies are taken after the first successful writes and before the disk is filled, so
    // each file holds content that a failed write could damage.
    const std::string servicesBefore = ReadFile(disk.Path() / "services/services.json");
    const std::string rulesBefore = ReadFile(disk.Path() / "firewall/rules.json");
    const std::string iniBefore = ReadFile(disk.Path() / "settings/config.ini");
    ASSERT_TRUE(disk.Fill());

    ServiceTableEntry second;
    second.record.name = L"Apple Mobile Device Service";
    EXPECT_EQ(services.Put(second), ERROR_DISK_FULL);
    FirewallRuleRecord another = rule;
    another.protocol = NET_FW_IP_PROTOCOL_UDP;
    EXPECT_EQ(rules.Add(another), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(ReadFile(disk.Path() / "services/services.json"), servicesBefore);
    EXPECT_EQ(ReadFile(disk.Path() / "firewall/rules.json"), rulesBefore);
    // Clears the thread's last error, so the code read below must come from the failing write.
    SetLastError(ERROR_SUCCESS);
    // The value is far longer than the present file, so the new content cannot fit into the space
    // the old one takes.
    EXPECT_FALSE(WritePrivateProfileStringW(L"PUBLIC", L"outdir", std::wstring(8192, L'x').c_str(), ini.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(ReadFile(disk.Path() / "settings/config.ini"), iniBefore);
}
