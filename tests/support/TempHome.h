#pragma once
// A throw-away home folder for one test: HOME, the XDG folders, TMPDIR and the VNSM_ folder
// variables all point into a fresh mkdtemp folder, so nothing a test does reaches the real home.
// The previous environment comes back and the folder is removed when the object goes away.
#include <map>
#include <optional>
#include <string>

class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // The root of the temporary tree (no trailing slash) and paths below it.
    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& rel) const { return m_root + "/" + rel; }
    std::wstring WPath(const std::string& rel) const;

    // Sets or clears an environment variable for the life of this object.
    void SetEnv(const std::string& name, const std::optional<std::string>& value);

    // Writes a file below the root (parent folders are created) and returns its path.
    std::string WriteFile(const std::string& rel, const std::string& bytes) const;
    std::string MakeDir(const std::string& rel) const;

private:
    std::string m_root;
    std::map<std::string, std::optional<std::string>> m_saved;
};
