/*
 * Builds a fresh folder tree, points the process's environment into it, and undoes both on
 * destruction. Environment changes go through SetEnv, which keeps each variable's earlier value in
 * m_saved for the destructor to put back. The environment belongs to the whole process, so nested
 * objects must end in reverse order.
 */
#include "tests/support/TempHome.h"

#include "platform/win/PlatformText.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

TempHome::TempHome()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, hence the writable,
    // null-terminated copy below.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vnsm-home-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = buf.data();

    MakeDir("home/.config");
    MakeDir("home/.local/share");
    MakeDir("tmp");
    SetEnv("HOME", Path("home"));
    SetEnv("XDG_CONFIG_HOME", Path("home/.config"));
    SetEnv("XDG_DATA_HOME", Path("home/.local/share"));
    SetEnv("TMPDIR", Path("tmp"));
    // Folder overrides that a developer's shell may hold must not leak into the test.
    for (const char* name :
         {"VNSM_DESKTOP_DIR", "VNSM_DOCUMENTS_DIR", "VNSM_MUSIC_DIR", "VNSM_VIDEOS_DIR", "VNSM_PICTURES_DIR",
          "VNSM_DOWNLOAD_DIR", "VNSM_APPDATA_DIR", "VNSM_STARTUP_DIR", "VNSM_LOCAL_APPDATA_DIR",
          "VNSM_FONTS_DIR", "VNSM_PROGRAMS_DIR", "VNSM_COMMON_PROGRAMS_DIR", "VNSM_PROGRAM_FILES_DIR",
          "VNSM_PROFILE_DIR", "VNSM_WINDOWS_DIR", "VNSM_FAVORITES_DIR", "VNSM_RECENT_DIR", "VNSM_TEMP_DIR"})
        SetEnv(name, std::nullopt);
    SetEnv("VNSM_COMMON_APPDATA_DIR", Path("common"));
    SetEnv("VNSM_MACHINE_ID_FILE", Path("machine-id"));
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : m_saved)
    {
        // An empty optional means the variable did not exist before, which is not the same as an
        // empty value.
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // The error_code overloads report file errors here instead of throwing out of the destructor.
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up so the tree can go.
    for (auto it = fs::recursive_directory_iterator(m_root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        // The iterator enters a folder only on the next increment, so the rights are added in
        // time. Links are skipped because permissions follows them and would change a target
        // outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_root, ec);
}

std::wstring TempHome::WPath(const std::string& rel) const
{
    return PlatformText::FromUtf8(Path(rel));
}

void TempHome::SetEnv(const std::string& name, const std::optional<std::string>& value)
{
    // Only the first call for a name saves it: a variable that was "a", then set to "b" and "c",
    // still goes back to "a".
    if (!m_saved.count(name))
    {
        const char* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

std::string TempHome::WriteFile(const std::string& rel, const std::string& bytes) const
{
    const std::string p = Path(rel);
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so it is caught here too.
    if (!out)
        throw std::runtime_error("cannot write " + p);
    return p;
}

std::string TempHome::MakeDir(const std::string& rel) const
{
    const std::string p = Path(rel);
    fs::create_directories(p);
    return p;
}
