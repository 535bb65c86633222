/*
 * Checks where WinUtil places the application's folders and files, and how it creates, clears,
 * names and opens them. TempHome redirects the home and common data folders, so the expected paths
 * are built from its root and the user's real folders are not touched. Several tests run as a
 * sequence in which a later call depends on what an earlier one left on disk, above all the
 * reserved file names. The last test swaps in handlers for program starts and message boxes, so
 * nothing is really opened or shown.
 */
#include "platform/win/MessageBox.h"
#include "platform/win/ShellExecute.h"
#include "tests/support/TempHome.h"
#include "utility/SysSpecialFolder.h"
#include "utility/TextConv.h"
#include "utility/winutil/WinUtil.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(WinUtilPaths, ApplicationFoldersHangOffTheCommonDataFolder)
{
    TempHome home;
    EXPECT_EQ(WinUtil::GetCommonAppDataDir(), home.WPath("common"));
    // The application and temp folders end with a slash and the common data folder does not.
    // Callers append file names directly, so a lost slash would join two names.
    EXPECT_EQ(WinUtil::GetAppDataDir(), home.WPath("common/VNScreenMirroring/"));
    EXPECT_EQ(WinUtil::GetConfigIniPath(), home.WPath("common/VNScreenMirroring/config.ini"));
    EXPECT_EQ(WinUtil::GetTempDir(), home.WPath("common/VNScreenMirroring/temp/"));
    EXPECT_EQ(WinUtil::GetTempFolder(), WinUtil::GetTempDir());
    // The start-up builds the same path from the special folder.
    EXPECT_EQ(CSysSpecialFolder::GetCommonAppData() + L"VNScreenMirroring/config.ini",
              WinUtil::GetConfigIniPath());
    EXPECT_EQ(WinUtil::GetDesktopDir(), home.WPath("home/Desktop"));
    // Music and video come back as the home folder itself, without a subfolder like the one for
    // the desktop.
    EXPECT_EQ(WinUtil::GetCommonMusicDir(), home.WPath("home"));
    EXPECT_EQ(WinUtil::GetCommonVideoDir(), home.WPath("home"));

    // Without the override the folder is the XDG data folder.
    home.SetEnv("VNSM_COMMON_APPDATA_DIR", std::nullopt);
    EXPECT_EQ(WinUtil::GetConfigIniPath(), home.WPath("home/.local/share/VNScreenMirroring/config.ini"));

    home.SetEnv("VNSM_COMMON_APPDATA_DIR", home.Path("fresh/data"));
    EXPECT_FALSE(fs::exists(home.Path("fresh")));
    // Creates all missing levels, here "fresh", "data" and the application's own folder.
    WinUtil::EnsureAppDataDir();
    EXPECT_TRUE(fs::is_directory(home.Path("fresh/data/VNScreenMirroring")));
}

TEST(WinUtilPaths, CreateDirs)
{
    TempHome home;
    home.WriteFile("file", "x");
    struct Case
    {
        std::string rel;
        bool ok;
    };
    // The order matters: the second "a/b/c" needs the folders made by the first. Success means
    // that the folder exists afterwards, not that this call created it.
    const Case cases[] = {
        {"a/b/c", true},   {"a/b/c", true},       // again: already there
        {"x\\y/z/", true}, {"file/below", false}, // a path below a regular file
        {"file", false},                          // a plain file is not a folder
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinUtil::CreateDirs(home.WPath(c.rel)), c.ok) << c.rel;
    EXPECT_TRUE(fs::is_directory(home.Path("a/b/c")));
    EXPECT_TRUE(fs::is_directory(home.Path("x/y/z"))); // "\\" separates too
    EXPECT_FALSE(WinUtil::CreateDirs(L""));

    WinUtil::EnsureDir(home.WPath("one"));
    EXPECT_TRUE(fs::is_directory(home.Path("one")));
    // The parent "two" is missing, so nothing is created. Use CreateDirs for deeper paths.
    WinUtil::EnsureDir(home.WPath("two/levels")); // one level only
    EXPECT_FALSE(fs::exists(home.Path("two")));
}

TEST(WinUtilPaths, ClearTempDirDeletesFilesOnly)
{
    TempHome home;
    // A missing folder is created and nothing else happens.
    WinUtil::ClearTempDir();
    const std::string temp = home.Path("common/VNScreenMirroring/temp");
    ASSERT_TRUE(fs::is_directory(temp));

    home.WriteFile("common/VNScreenMirroring/temp/a.png", "a");
    home.WriteFile("common/VNScreenMirroring/temp/.hidden", "h");
    home.WriteFile("common/VNScreenMirroring/temp/history/1.png", "1");
    home.WriteFile("outside/keep.txt", "k");
    // Links to a folder and to a file outside temp: clearing must remove the links without
    // following them.
    ASSERT_EQ(symlink(home.Path("outside").c_str(), (temp + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(home.Path("outside/keep.txt").c_str(), (temp + "/filelink").c_str()), 0);
    WinUtil::ClearTempDir();
    EXPECT_FALSE(fs::exists(temp + "/a.png"));
    EXPECT_FALSE(fs::exists(temp + "/.hidden"));
    // fs::exists on the path alone would follow the link and answer for its target. symlink_status
    // asks about the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp + "/dirlink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp + "/filelink")));
    // Subfolders are kept together with the files in them.
    EXPECT_TRUE(fs::exists(temp + "/history/1.png"));
    EXPECT_TRUE(fs::exists(home.Path("outside/keep.txt")));
}

TEST(WinUtilPaths, ProductOutputDir)
{
    TempHome home;
    const std::wstring base = home.WPath("out");
    fs::create_directories(home.Path("out"));
    const std::wstring want = base + L"/Selvarinth Screen Mirroring/";
    EXPECT_EQ(WinUtil::GetProductOutputDir(base), want);
    // The base may end with a slash or not. The folder exists from the call before and is used
    // again instead of getting a number.
    EXPECT_EQ(WinUtil::GetProductOutputDir(base + L"/"), want);
    EXPECT_TRUE(fs::is_directory(home.Path("out/Selvarinth Screen Mirroring")));

    // Plain files of that name are passed over with (0), (1), ...
    home.WriteFile("out2/Selvarinth Screen Mirroring", "");
    home.WriteFile("out2/Selvarinth Screen Mirroring(0)", "");
    EXPECT_EQ(WinUtil::GetProductOutputDir(home.WPath("out2")),
              home.WPath("out2/Selvarinth Screen Mirroring(1)/"));
    EXPECT_TRUE(fs::is_directory(home.Path("out2/Selvarinth Screen Mirroring(1)")));
}

TEST(WinUtilPaths, UniqueFileNamesAreReserved)
{
    TempHome home;
    const std::wstring folder = home.WPath("rec");
    fs::create_directories(home.Path("rec"));
    const std::wstring stamp = WinUtil::GetTimeStampName();
    // Eight digits for the date, an underscore and six for the time, as in 20240131_142501.
    ASSERT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp[8], L'_');

    const std::wstring name = L"VID" + stamp;
    // The call creates the file it returns. That is what reserves the name: the next call with the
    // same arguments finds it taken and moves on to (1).
    const std::wstring first = WinUtil::MakeUniqueFilePath(folder, name, L"mp4", 10);
    EXPECT_EQ(first, folder + L"/" + name + L".mp4");
    EXPECT_TRUE(fs::is_regular_file(WideToUtf8(first)));
    EXPECT_EQ(WinUtil::MakeUniqueFilePath(folder + L"/", name, L"mp4", 10),
              folder + L"/" + name + L"(1).mp4");
    // The limit counts names, including the one without a number. With 3 the candidates are the
    // plain name, (1) and (2), so this call takes the last of them and the next one returns an
    // empty path.
    EXPECT_EQ(WinUtil::MakeUniqueFilePath(folder, name, L"mp4", 3), folder + L"/" + name + L"(2).mp4");
    // All names up to the limit taken, a limit of 0, no folder, a folder that cannot hold files.
    EXPECT_EQ(WinUtil::MakeUniqueFilePath(folder, name, L"mp4", 3), L"");
    EXPECT_EQ(WinUtil::MakeUniqueFilePath(folder, L"PIC", L"png", 0), L"");
    // A limit of 0 must not leave a file behind either.
    EXPECT_FALSE(fs::exists(home.Path("rec/PIC.png")));
    EXPECT_EQ(WinUtil::MakeUniqueFilePath(L"", L"PIC", L"png", 10), L"");
    EXPECT_EQ(WinUtil::MakeUniqueFilePath(home.WPath("missing"), L"PIC", L"png", 10), L"");
    // A folder of the candidate's name is not a reserved file.
    fs::create_directories(home.Path("rec/PIC.png"));
    // The folder blocks the plain name, so the number goes up just as it does for a file.
    EXPECT_EQ(WinUtil::MakeUniqueFilePath(folder, L"PIC", L"png", 10), folder + L"/PIC(1).png");
}

TEST(WinUtilPaths, FileManagerAndMissingFolderNotice)
{
    TempHome home;
    std::vector<std::vector<std::string>> started;
    // Returning true reports each start as successful. The arguments are kept for the checks
    // below.
    auto oldShell = ShellExecuteService::SetHandler(
        [&](const ShellExecuteService::Call&, const std::vector<std::string>& args)
        {
            started.push_back(args);
            return true;
        });
    std::vector<MessageBoxService::Call> boxes;
    auto oldBox = MessageBoxService::SetHandler(
        [&](const MessageBoxService::Call& c)
        {
            boxes.push_back(c);
            return IDCANCEL;
        });
    home.SetEnv("VNSM_SHELL_OPEN", "opener");
    home.WriteFile("rec/VID 1.mp4", "");

    // Given a file, the folder that holds it is opened, so this call and the next record the same
    // arguments. The space in the file name never reaches the opener.
    WinUtil::OpenFolderSelect(nullptr, home.WPath("rec/VID 1.mp4"));
    WinUtil::OpenFolder(nullptr, home.WPath("rec"));
    const std::wstring missing = home.WPath("nowhere");
    // A missing folder leads to a message box and no start, which is why only two starts are
    // expected.
    WinUtil::OpenFolder(nullptr, missing);

    // Both handlers refer to local vectors, so they are put back before the first ASSERT, which
    // could leave the function early.
    ShellExecuteService::SetHandler(oldShell);
    MessageBoxService::SetHandler(oldBox);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"opener", home.Path("rec")}));
    EXPECT_EQ(started[1], (std::vector<std::string>{"opener", home.Path("rec")}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"提示");
    EXPECT_EQ(boxes[0].text, missing + L"\n该目录不存在");
    EXPECT_EQ(boxes[0].type, MB_OKCANCEL);
}
