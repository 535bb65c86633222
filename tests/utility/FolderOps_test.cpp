/*
 * Covers the folder helpers: making trees, emptying and deleting them, probing for write access,
 * measuring disk space and choosing a drive. The tests work on real folders in a TempHome and
 * check the result with std::filesystem. Deletion gets the closest look, with flags, patterns and
 * links that lead out of the tree, because a slip there removes files that should stay. Drive
 * selection reads a prepared mount table named by an environment variable, so the machine's own
 * drives do not decide the result.
 */
#include "platform/win/Drives.h"
#include "tests/support/TempHome.h"
#include "utility/FolderOps.h"
#include "utility/TextConv.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(FolderOps, MakeDirsAndTrees)
{
    TempHome home;
    EXPECT_EQ(MakeDirs(home.WPath("a/b/c/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(home.Path("a/b/c")));
    // An existing folder counts as success, so callers can repeat the call without checking first.
    EXPECT_EQ(MakeDirs(home.WPath("a/b/c").c_str()), 0);
    EXPECT_EQ(MakeDirs(home.WPath("x\\y\\z").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(home.Path("x/y/z")));
    // A null path returns 22, the value of EINVAL on Linux, which sets it apart from the -1 for
    // folders that cannot be made.
    EXPECT_EQ(MakeDirs(nullptr), 22);
    EXPECT_EQ(MakeDirsAnsi(nullptr), 22);
    EXPECT_EQ(MakeDirsAnsi((home.Path("目录/二")).c_str()), 0);
    EXPECT_TRUE(fs::is_directory(home.Path("目录/二")));

    home.WriteFile("file", "x");
    EXPECT_EQ(MakeDirs(home.WPath("file/below").c_str()), -1);
    // Existing is not enough: the path names a regular file, so it is no usable folder.
    EXPECT_EQ(MakeDirs(home.WPath("file").c_str()), -1);

    EXPECT_EQ(CreateDirectoryTree(home.WPath("t/u/v")), 0);
    EXPECT_EQ(CreateDirectoryTree(home.WPath("t/u/v")), 0);
    EXPECT_EQ(CreateDirectoryTree(home.WPath("file/below")), -1);
    EXPECT_EQ(CreateDirectoryTree(L""), -1);

    EXPECT_EQ(CreateParentFolder(home.WPath("p/q/new.txt")), 0);
    EXPECT_TRUE(fs::is_directory(home.Path("p/q")));
    // Only the folders above the last name are made; the file itself is left to the caller.
    EXPECT_FALSE(fs::exists(home.Path("p/q/new.txt")));
    EXPECT_EQ(CreateParentFolder(home.WPath("file")), 0); // exists
    EXPECT_EQ(CreateParentFolder(home.WPath("file/sub/new.txt")), -1);
}

TEST(FolderOps, DeleteFolderContents)
{
    TempHome home;
    // Rebuilds the same tree before each deletion round, since the rounds consume it. It has
    // matching and other names at the top and files two levels deep.
    auto seed = [&]
    {
        home.WriteFile("logs/a.log", "");
        home.WriteFile("logs/b.txt", "");
        home.WriteFile("logs/noext", "");
        home.WriteFile("logs/keep.log.old", "");
        home.WriteFile("logs/sub/c.log", "");
        home.WriteFile("logs/sub/deeper/d.txt", "");
    };
    home.WriteFile("outside/precious.txt", "p");

    seed();
    ASSERT_EQ(symlink(home.Path("outside").c_str(), home.Path("logs/sub/out").c_str()), 0);
    // Flag 0 removes files at each level but keeps the sub-folders; flag 1 below removes those
    // too. In both cases the named folder itself remains.
    EXPECT_EQ(DeleteFolderContents(home.WPath("logs"), 0), 1);
    EXPECT_TRUE(fs::is_directory(home.Path("logs/sub/deeper"))); // the tree stays, empty
    EXPECT_TRUE(fs::is_empty(home.Path("logs/sub/deeper")));
    EXPECT_FALSE(fs::exists(home.Path("logs/noext")));
    // symlink_status looks at the link itself. A plain exists call would follow it and answer for
    // the outside folder, which is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.Path("logs/sub/out"))));
    EXPECT_TRUE(fs::exists(home.Path("outside/precious.txt")));

    seed();
    EXPECT_EQ(DeleteFolderContents(home.WPath("logs/"), 1), 1);
    EXPECT_TRUE(fs::is_directory(home.Path("logs")));
    EXPECT_TRUE(fs::is_empty(home.Path("logs")));

    seed();
    // A pattern has to cover the whole name, so "*.log" takes a.log but not keep.log.old.
    EXPECT_EQ(DeleteFolderContents(home.WPath("logs/*.log"), 1), 1);
    EXPECT_FALSE(fs::exists(home.Path("logs/a.log")));
    EXPECT_TRUE(fs::exists(home.Path("logs/b.txt")));
    EXPECT_TRUE(fs::exists(home.Path("logs/keep.log.old")));
    EXPECT_TRUE(fs::exists(home.Path("logs/sub/c.log"))); // only the folder's own entries match

    // Unlike "*.log", the pattern "*.*" also reaches into sub-folders: c.log goes, and with flag 0
    // the folder around it stays.
    EXPECT_EQ(DeleteFolderContents(home.WPath("logs/*.*"), 0), 1);
    EXPECT_FALSE(fs::exists(home.Path("logs/b.txt")));
    EXPECT_FALSE(fs::exists(home.Path("logs/sub/c.log")));
    EXPECT_TRUE(fs::is_directory(home.Path("logs/sub")));

    // A target folder that is a link is not followed.
    ASSERT_EQ(symlink(home.Path("outside").c_str(), home.Path("linkdir").c_str()), 0);
    EXPECT_EQ(DeleteFolderContents(home.WPath("linkdir"), 1), 1);
    // A missing folder has nothing to delete and still returns 1, so the result does not prove
    // that the folder was there.
    EXPECT_EQ(DeleteFolderContents(home.WPath("missing"), 1), 1);
    EXPECT_TRUE(fs::exists(home.Path("outside/precious.txt")));

    seed();
    EXPECT_FALSE(DeleteFolder(home.WPath("logs"), 0)); // sub-folders stay, so the folder does
    EXPECT_TRUE(fs::exists(home.Path("logs/sub")));
    EXPECT_TRUE(DeleteFolder(home.WPath("logs"), 1));
    EXPECT_FALSE(fs::exists(home.Path("logs")));
    // DeleteFolder reports false for a folder that is already gone, while DeleteFolderContents
    // returns 1 in that case.
    EXPECT_FALSE(DeleteFolder(home.WPath("logs"), 1));
}

TEST(FolderOps, PatternsTakeBracketsAsPartOfTheName)
{
    // Only "*" and "?" are wildcards: a bracket in a pattern never widens what is deleted.
    const struct
    {
        const char* pattern;
        const char* deleted;
        const char* kept;
    } cases[] = {
        {"logs/run[1]*.log", "logs/run[1].log", "logs/run1.log"},
        {"logs/[ab]*.log", "logs/[ab]x.log", "logs/ax.log"},
    };
    // Each row gets a fresh home. Read as a character set, run[1]*.log would match run1.log and
    // spare the file with real brackets, the reverse of what is expected here.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        TempHome home;
        home.WriteFile(c.deleted, "");
        home.WriteFile(c.kept, "");
        EXPECT_EQ(DeleteFolderContents(home.WPath(c.pattern), 0), 1);
        EXPECT_FALSE(fs::exists(home.Path(c.deleted)));
        EXPECT_TRUE(fs::exists(home.Path(c.kept)));
    }
}

TEST(FolderOps, WritableProbeLeavesNothing)
{
    TempHome home;
    home.MakeDir("w");
    EXPECT_TRUE(IsDirectoryWritable(home.WPath("w")));
    // Testing for write access must not leave a probe file in the folder.
    EXPECT_TRUE(fs::is_empty(home.Path("w")));
    home.WriteFile("file", "");
    EXPECT_FALSE(IsDirectoryWritable(home.WPath("file")));
    EXPECT_FALSE(IsDirectoryWritable(home.WPath("missing")));
    EXPECT_FALSE(IsDirectoryWritable(L""));
}

TEST(FolderOps, DiskSpace)
{
    TempHome home;
    uint64_t freeBytes = 1, total = 1;
    // A stale message must be cleared on success, so an empty error can be relied on afterwards.
    std::wstring error = L"old";
    ASSERT_TRUE(GetDiskSpace(home.WPath("tmp"), freeBytes, total, error));
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeBytes, total);
    EXPECT_EQ(error, L"");
    uint64_t f2 = 0, t2 = 0;
    // Prefixes and not-yet-made paths lie on the same volume.
    ASSERT_TRUE(GetDiskSpace(L"\\\\?\\" + home.WPath("tmp/not/made/yet"), f2, t2, error));
    EXPECT_EQ(t2, total);

    EXPECT_FALSE(GetDiskSpace(L"", freeBytes, total, error));
    EXPECT_EQ(error, L"Err:GetDiskSpace,路径非法,");
    // A failed call zeroes both sizes instead of leaving the values from the earlier success.
    EXPECT_EQ(freeBytes, 0u);
    EXPECT_EQ(total, 0u);

    ASSERT_TRUE(GetDiskSpace(home.WPath("tmp"), freeBytes, total, error));
    EXPECT_TRUE(HasFreeSpace(home.WPath("tmp"), 0, 0));
    // The sum of needed and reserve must not wrap around to a small number.
    EXPECT_FALSE(HasFreeSpace(home.WPath("tmp"), UINT64_MAX, 2));
    // -1 cast to unsigned is the largest 64-bit value, so even without a reserve it must not pass
    // as a small request. In the line before, the largest value plus 2 would wrap to 1, which
    // nearly any disk could offer.
    EXPECT_FALSE(HasFreeSpace(home.WPath("tmp"), static_cast<uint64_t>(-1), 0));
    EXPECT_FALSE(HasFreeSpace(L"", 0, 0));

    // -1 lies outside the valid range of 0 to 1, so the checks below fail if the ratio is never
    // set.
    float ratio = -1;
    ASSERT_TRUE(GetDiskFreeRatio(home.WPath("tmp"), ratio, error));
    EXPECT_GE(ratio, 0.0f);
    EXPECT_LE(ratio, 1.0f);
    EXPECT_FALSE(GetDiskFreeRatio(L"", ratio, error));
}

TEST(FolderOps, DriveWithMostSpace)
{
    TempHome home;
    home.MakeDir("d 2");
    home.MakeDir("cd");
    // One candidate per question: the folders share a volume, whose free space other tests move.
    home.WriteFile("mounts", "proc /proc proc rw 0 0\n"
                             "tmpfs /dev/shm tmpfs rw 0 0\n"
                             "/dev/sr0 " +
                                 home.Path("cd") +
                                 " iso9660 ro 0 0\n"
                                 "/dev/sdb1 " +
                                 home.Path("d\\0402") +
                                 " ext4 rw 0 0\n"
                                 "/dev/sdc1 " +
                                 home.Path("gone") +
                                 " ext4 rw 0 0\n"
                                 "/dev/sdb1 " +
                                 home.Path("d\\0402") + " ext4 rw 0 0\n");
    // The table mixes kinds on purpose. proc and tmpfs are no drives, iso9660 makes "cd" a CD-ROM,
    // "\\040" is the mount table's spelling of a space, and "gone" is listed although its folder
    // does not exist.
    home.SetEnv("VNSM_MOUNTS_FILE", home.Path("mounts"));
    // The second argument is the drive type to leave out. Without fixed drives only cd remains;
    // without CD-ROMs it is "d 2", as the folder of the other fixed entry is missing.
    EXPECT_EQ(FindDriveWithMostSpace(0, DRIVE_FIXED), home.WPath("cd/"));
    EXPECT_EQ(FindDriveWithMostSpace(0, DRIVE_CDROM), home.WPath("d 2/"));
    EXPECT_EQ(FindDriveWithMostSpace(1, DRIVE_CDROM), home.WPath("d 2/"));
    EXPECT_TRUE(fs::is_empty(home.Path("d 2"))); // the probe file is gone again
    // The three are cd, "d 2" and gone: a listed root counts here even when its folder is missing.
    EXPECT_EQ(Drives::List().size(), 3u);        // a root listed twice counts once
    EXPECT_EQ(GetDriveTypeW(home.WPath("d 2").c_str()), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(home.WPath("cd/").c_str()), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeW(L"/dev/shm/"), DRIVE_NO_ROOT_DIR);

    wchar_t small[4];
    // With too little room the call returns the size it needs, final zero included. When the
    // buffer is large enough it returns the length without that zero, hence need - 1.
    const DWORD need = GetLogicalDriveStringsW(4, small);
    std::vector<wchar_t> buf(need);
    EXPECT_EQ(GetLogicalDriveStringsW(need, buf.data()), need - 1);
    // The roots stand one after another, each ended by a zero, so building a string from the start
    // of the buffer reads just the first.
    EXPECT_EQ(std::wstring(buf.data()), home.WPath("cd/"));

    // With only proc left there is no drive to choose, so the search gives an empty string and the
    // list a length of 0.
    home.WriteFile("mounts", "proc /proc proc rw 0 0\n");
    EXPECT_EQ(FindDriveWithMostSpace(0, DRIVE_CDROM), L"");
    EXPECT_EQ(GetLogicalDriveStringsW(0, nullptr), 0u);
}
