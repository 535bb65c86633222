/*
 * Checks how Windows folder ids map to XDG folders below a temporary home. The tests go from
 * built-in defaults, through a user-dirs.dirs file, to VNSM_ variables that override both, and
 * then through the fixed-buffer Win32 call and the CSysSpecialFolder getters. Every lookup reads
 * the environment and files as they are at that moment, so a test can change a variable and ask
 * again.
 */
#include "platform/win/PlatformText.h"
#include "platform/win/ShellFolder.h"
#include "tests/support/TempHome.h"
#include "utility/SysSpecialFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// Converts to UTF-8 so that expected paths can be written as narrow strings.
std::string Folder(int csidl)
{
    return PlatformText::ToUtf8(ShellFolders::GetPath(csidl));
}
} // namespace

TEST(ShellFolder, XdgDefaultsWithoutUserDirsFile)
{
    TempHome home;
    // With this variable still set, the override would hide the XDG default that the table
    // expects.
    home.SetEnv("VNSM_COMMON_APPDATA_DIR", std::nullopt);
    const std::string h = home.Path("home");
    struct Case
    {
        int csidl;
        std::string want;
    };
    // Only the desktop has a named default below home; music and video fall back to home itself.
    // Ids without a counterpart and unknown ids give an empty path.
    const Case cases[] = {
        {CSIDL_DESKTOP, h + "/Desktop"},
        {CSIDL_DESKTOPDIRECTORY, h + "/Desktop"},
        {CSIDL_MYMUSIC, h},
        {CSIDL_COMMON_VIDEO, h},
        {CSIDL_APPDATA, h + "/.config"},
        {CSIDL_STARTUP, h + "/.config/autostart"},
        {CSIDL_COMMON_APPDATA, h + "/.local/share"},
        {CSIDL_LOCAL_APPDATA, h + "/.local/share"},
        {CSIDL_FONTS, h + "/.local/share/fonts"},
        {CSIDL_PROFILE, h},
        {CSIDL_WINDOWS, ""},
        {CSIDL_RECENT, ""},
        {0x7777, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Folder(c.csidl), c.want) << "csidl " << c.csidl;
    EXPECT_EQ(PlatformText::ToUtf8(ShellFolders::GetTemp()), home.Path("tmp"));
}

TEST(ShellFolder, UserDirsFileAndOverrides)
{
    TempHome home;
    // Each entry is a parsing case. The trailing slash of the music folder is dropped, and a
    // relative path is ignored, so videos fall back to home. "$HOMEWORK" must not be read as $HOME
    // followed by "WORK", and leading blanks before a name are allowed.
    home.WriteFile("home/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                  "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                                  "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                                                  "XDG_VIDEOS_DIR=\"relative/ignored\"\n"
                                                  "XDG_DOWNLOAD_DIR=\"$HOMEWORK/wrong\"\n"
                                                  "  XDG_PICTURES_DIR=\"$HOME\"\n");
    const std::string h = home.Path("home");
    EXPECT_EQ(Folder(CSIDL_DESKTOP), h + "/桌面");
    EXPECT_EQ(Folder(CSIDL_MYMUSIC), "/srv/music");
    EXPECT_EQ(Folder(CSIDL_MYVIDEO), h);
    EXPECT_EQ(Folder(CSIDL_MYPICTURES), h);
    EXPECT_EQ(PlatformText::ToUtf8(ShellFolders::GetDownloads()), h);

    // A VNSM_ variable wins over everything; the harness sets the common data folder this way.
    EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA), home.Path("common"));
    // The trailing slash is trimmed from an override too.
    home.SetEnv("VNSM_DESKTOP_DIR", home.Path("desk/"));
    home.SetEnv("VNSM_TEMP_DIR", home.Path("t2"));
    EXPECT_EQ(Folder(CSIDL_DESKTOP), home.Path("desk"));
    EXPECT_EQ(PlatformText::ToUtf8(ShellFolders::GetTemp()), home.Path("t2"));

    // A relative XDG base does not count.
    home.SetEnv("XDG_DATA_HOME", "not/absolute");
    home.SetEnv("VNSM_COMMON_APPDATA_DIR", std::nullopt);
    EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA), h + "/.local/share");
}

TEST(ShellFolder, BufferCallCreatesOnRequestAndRefusesLongPaths)
{
    TempHome home;
    wchar_t buf[MAX_PATH];
    home.SetEnv("VNSM_DESKTOP_DIR", home.Path("a/b/desk"));
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_DESKTOP, FALSE));
    EXPECT_EQ(PlatformText::ToUtf8(buf), home.Path("a/b/desk"));
    struct stat st;
    // With FALSE the call only reports the path; the folder must not appear on disk.
    EXPECT_NE(stat(home.Path("a/b/desk").c_str(), &st), 0);
    // The parents "a" and "a/b" do not exist either, so creation has to make the whole chain.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_DESKTOP, TRUE));
    EXPECT_EQ(stat(home.Path("a/b/desk").c_str(), &st), 0);

    // Below a regular file the folder cannot be made.
    home.WriteFile("file", "x");
    home.SetEnv("VNSM_DESKTOP_DIR", home.Path("file/desk"));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_DESKTOP, TRUE));
    // The buffer still held the earlier path, so a failed call must clear it.
    EXPECT_EQ(buf[0], 0);

    // The path has 301 characters, more than the MAX_PATH buffer of 260 can hold; it is refused,
    // not cut short.
    home.SetEnv("VNSM_DESKTOP_DIR", "/" + std::string(300, 'x'));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_DESKTOP, FALSE));
    // An id that maps to no folder fails as well, whatever the buffer size.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_WINDOWS, FALSE));
}

TEST(SysSpecialFolder, GettersEndWithSeparatorOrAreEmpty)
{
    TempHome home;
    EXPECT_EQ(PlatformText::ToUtf8(CSysSpecialFolder::GetCommonAppData()), home.Path("common/"));
    EXPECT_EQ(PlatformText::ToUtf8(CSysSpecialFolder::GetDesktop()), home.Path("home/Desktop/"));
    EXPECT_EQ(PlatformText::ToUtf8(CSysSpecialFolder::GetAppData()), home.Path("home/.config/"));
    EXPECT_EQ(CSysSpecialFolder::GetWindows(), L"");
    // Downloads comes back without the final separator that the other folders carry, so callers
    // must add one before appending a name.
    EXPECT_EQ(PlatformText::ToUtf8(CSysSpecialFolder::GetDownloads()), home.Path("home"));
}
