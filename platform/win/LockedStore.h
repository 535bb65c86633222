#pragma once
// One data file that several processes read and change: reads take a shared flock, changes an
// exclusive one, and a change is written to a temporary file that is then renamed over the old
// one, so a reader never sees half a file and two writers never lose each other's changes.
// The lock is held on a separate "<file>.lock", because the rename replaces the data file.
#include <functional>
#include <string>

class CLockedStore
{
public:
    explicit CLockedStore(std::string path);

    const std::string& GetPath() const { return m_path; }

    // Reads the whole file; a file (or folder) that does not exist yet reads as empty.
    // Returns 0 or an errno value.
    int Read(std::string& content) const;

    // Read, change, write back, all under one exclusive lock. `change` gets the current content
    // and returns false to leave the file as it is. Returns 0 or an errno value.
    int Update(const std::function<bool(std::string& content)>& change);

private:
    std::string m_path;
};
