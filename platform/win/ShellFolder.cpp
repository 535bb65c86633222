/*
 * Maps a CSIDL to a path by finding its row in a table and resolving that row, with the row's
 * environment variable tried before its base folder. Paths stay UTF-8 inside and become wide text
 * only in the functions at the end. An empty string means "no folder" all the way through, so each
 * step that appends a sub-folder checks for it first. Nothing is cached: each call reads the
 * environment again, and the user-dirs file where the row needs it, so a change shows on the next
 * call.
 */
#include "platform/win/ShellFolder.h"

#include "platform/win/PlatformText.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
enum class Base
{
    UserDir,    // a key of the user-dirs file
    ConfigHome, // $XDG_CONFIG_HOME + sub
    DataHome,   // $XDG_DATA_HOME + sub
    Home,       // $HOME
    Fixed,      // a fixed system folder
    None,       // no counterpart on Linux
};

// One row of the table. A non-empty variable named by `override` wins over `base`, and `base`
// decides how `arg` is read.
struct FolderEntry
{
    int csidl;
    const char* override;
    Base base;
    const char* arg; // user-dirs key, sub-folder or fixed folder
};

// A CSIDL without a row here counts as unknown in every lookup, so a new constant needs a row too.
// Several ids may share one variable, as the three desktop ids do, and then they move together.
// Rows with Base::None are kept so that their variable can still supply a folder.
const FolderEntry kEntries[] = {
    {CSIDL_DESKTOP, "VNSM_DESKTOP_DIR", Base::UserDir, "DESKTOP"},
    {CSIDL_DESKTOPDIRECTORY, "VNSM_DESKTOP_DIR", Base::UserDir, "DESKTOP"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, "VNSM_DESKTOP_DIR", Base::UserDir, "DESKTOP"},
    {CSIDL_PERSONAL, "VNSM_DOCUMENTS_DIR", Base::UserDir, "DOCUMENTS"},
    {CSIDL_MYMUSIC, "VNSM_MUSIC_DIR", Base::UserDir, "MUSIC"},
    {CSIDL_COMMON_MUSIC, "VNSM_MUSIC_DIR", Base::UserDir, "MUSIC"},
    {CSIDL_MYVIDEO, "VNSM_VIDEOS_DIR", Base::UserDir, "VIDEOS"},
    {CSIDL_COMMON_VIDEO, "VNSM_VIDEOS_DIR", Base::UserDir, "VIDEOS"},
    {CSIDL_MYPICTURES, "VNSM_PICTURES_DIR", Base::UserDir, "PICTURES"},
    {CSIDL_APPDATA, "VNSM_APPDATA_DIR", Base::ConfigHome, ""},
    {CSIDL_STARTUP, "VNSM_STARTUP_DIR", Base::ConfigHome, "/autostart"},
    {CSIDL_LOCAL_APPDATA, "VNSM_LOCAL_APPDATA_DIR", Base::DataHome, ""},
    {CSIDL_COMMON_APPDATA, "VNSM_COMMON_APPDATA_DIR", Base::DataHome, ""},
    {CSIDL_FONTS, "VNSM_FONTS_DIR", Base::DataHome, "/fonts"},
    {CSIDL_PROGRAMS, "VNSM_PROGRAMS_DIR", Base::DataHome, "/applications"},
    {CSIDL_COMMON_PROGRAMS, "VNSM_COMMON_PROGRAMS_DIR", Base::Fixed, "/usr/share/applications"},
    {CSIDL_PROGRAM_FILES, "VNSM_PROGRAM_FILES_DIR", Base::Fixed, "/opt"},
    {CSIDL_PROFILE, "VNSM_PROFILE_DIR", Base::Home, ""},
    {CSIDL_WINDOWS, "VNSM_WINDOWS_DIR", Base::None, ""},
    {CSIDL_FAVORITES, "VNSM_FAVORITES_DIR", Base::None, ""},
    {CSIDL_RECENT, "VNSM_RECENT_DIR", Base::None, ""},
};

const FolderEntry* Find(int csidl)
{
    for (const FolderEntry& e : kEntries)
        if (e.csidl == csidl)
            return &e;
    return nullptr;
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Stops at one character so that the root stays "/": "/home/u//" becomes "/home/u", while "/" is
// left as it is.
std::string StripTrailing(std::string p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// The HOME variable comes first; the password database entry of the real user id is asked only
// when HOME is unset or empty. The result is empty when neither gives a folder.
std::string Home()
{
    std::string h = Env("HOME");
    if (h.empty())
    {
        // getpwuid returns storage that a later call may overwrite, so the folder is copied into
        // `h` at once.
        if (const passwd* pw = getpwuid(getuid()))
            h = pw->pw_dir ? pw->pw_dir : "";
    }
    return StripTrailing(h);
}

// An XDG base variable counts only when it holds an absolute path.
std::string XdgBase(const char* var, const char* fallbackBelowHome)
{
    std::string v = Env(var);
    if (!v.empty() && v[0] == '/')
        return StripTrailing(v);
    const std::string h = Home();
    // An unknown home must give an empty result; appending anyway would yield "/.config" at the
    // root of the file system.
    return h.empty() ? std::string() : h + fallbackBelowHome;
}

// Reads XDG_<key>_DIR from the user-dirs file; values are "$HOME/..." or absolute paths.
std::string UserDir(const char* key)
{
    const std::string config = XdgBase("XDG_CONFIG_HOME", "/.config");
    const std::string home = Home();
    const std::string wanted = std::string("XDG_") + key + "_DIR";
    std::string found;
    if (!config.empty())
    {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        // The loop does not stop at a match, so the last usable assignment of a key wins, as it
        // would if a shell read the file.
        while (std::getline(in, line))
        {
            size_t p = line.find_first_not_of(" \t");
            if (p == std::string::npos || line[p] == '#')
                continue;
            const size_t eq = line.find('=', p);
            // The whole text between the first non-blank and "=" has to equal the key, so neither
            // a longer name nor "XDG_MUSIC_DIR =" with a blank matches.
            if (eq == std::string::npos || line.compare(p, eq - p, wanted) != 0)
                continue;
            std::string value = line.substr(eq + 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
                value.pop_back();
            // The length check keeps a lone quote character from being taken for both the opening
            // and the closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // "$HOME" counts only as a whole name: with home "/home/u", "$HOME/Music" becomes
            // "/home/u/Music", while "$HOMEX/Music" falls to the next test and is skipped for not
            // starting with "/". No other variable is expanded.
            if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
                value = home.empty() ? std::string() : home + value.substr(5);
            else if (value.empty() || value[0] != '/')
                continue;
            found = StripTrailing(value);
        }
    }
    if (!found.empty())
        return found;
    if (home.empty())
        return {};
    // The desktop gets its own sub-folder, so that a missing entry does not turn the whole home
    // folder into the desktop.
    return std::strcmp(key, "DESKTOP") == 0 ? home + "/Desktop" : home;
}

std::string Resolve(const FolderEntry& e)
{
    // Tested before the switch, so a variable also gives a folder to the rows that have no Linux
    // counterpart. Its value is used as it stands, apart from trailing slashes.
    const std::string over = Env(e.override);
    if (!over.empty())
        return StripTrailing(over);
    switch (e.base)
    {
    case Base::UserDir:
        return UserDir(e.arg);
    case Base::ConfigHome:
    {
        const std::string b = XdgBase("XDG_CONFIG_HOME", "/.config");
        // The empty base is passed on unchanged; otherwise "/autostart" alone would look like a
        // valid absolute path.
        return b.empty() ? b : b + e.arg;
    }
    case Base::DataHome:
    {
        const std::string b = XdgBase("XDG_DATA_HOME", "/.local/share");
        return b.empty() ? b : b + e.arg;
    }
    case Base::Home:
        return Home();
    case Base::Fixed:
        return e.arg;
    case Base::None:
        break;
    }
    return {};
}

// Creates each missing folder from the top down, since mkdir makes only one level. An existing
// path is answered at once: true for a folder, false for anything else.
bool MakeTree(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Starting at 1 skips the leading slash. For "/a/b" the prefixes are "/a" at i = 2 and "/a/b"
    // at i = 4, where the end of the text stands in for a closing slash.
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i != path.size() && path[i] != '/')
            continue;
        const std::string prefix = path.substr(0, i);
        if (stat(prefix.c_str(), &st) == 0)
            continue;
        // The process umask narrows the 0777. Folders already made stay in place when a later one
        // fails.
        if (mkdir(prefix.c_str(), 0777) != 0)
            return false;
    }
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

namespace ShellFolders
{
std::wstring GetPath(int csidl)
{
    const FolderEntry* e = Find(csidl);
    return e ? PlatformText::FromUtf8(Resolve(*e)) : std::wstring();
}

std::wstring GetDownloads()
{
    // Downloads has no CSIDL row, so its variable is tested here rather than in Resolve.
    const std::string over = Env("VNSM_DOWNLOAD_DIR");
    return PlatformText::FromUtf8(over.empty() ? UserDir("DOWNLOAD") : StripTrailing(over));
}

std::wstring GetTemp()
{
    std::string t = Env("VNSM_TEMP_DIR");
    if (t.empty())
        t = Env("TMPDIR");
    if (t.empty())
        t = "/tmp";
    return PlatformText::FromUtf8(StripTrailing(t));
}

// The pointer refers to a string literal in the table, so it stays valid for the whole run and
// must not be freed.
const char* OverrideName(int csidl)
{
    const FolderEntry* e = Find(csidl);
    return e ? e->override : nullptr;
}
} // namespace ShellFolders

BOOL SHGetSpecialFolderPathW(HWND, wchar_t* path, int csidl, BOOL create)
{
    if (!path)
        return FALSE;
    // Cleared before anything can fail, so a caller that ignores FALSE reads an empty string
    // instead of old buffer contents.
    path[0] = 0;
    const FolderEntry* e = Find(csidl);
    if (!e)
        return FALSE;
    const std::string folder = Resolve(*e);
    const std::wstring wide = PlatformText::FromUtf8(folder);
    // The length is counted in wide characters and must leave room for the terminator, so at most
    // MAX_PATH - 1 fit. Testing this before MakeTree means no folder is created whose path could
    // not be returned.
    if (folder.empty() || wide.size() >= static_cast<size_t>(MAX_PATH))
        return FALSE;
    if (create && !MakeTree(folder))
        return FALSE;
    // wstring::copy writes no terminator, hence the next line.
    wide.copy(path, wide.size());
    path[wide.size()] = 0;
    return TRUE;
}
