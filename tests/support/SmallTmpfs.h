#pragma once
// A small tmpfs (1 MiB) in a mount namespace of the test's own, which the test fills to the last
// block when it wants a full disk: files are still made there but no byte more is written. Make
// it first thing in a test, before any thread starts (a private mount namespace needs a
// single-threaded process).
#include <filesystem>
#include <string>

namespace vnsm_test
{
class SmallTmpfs
{
public:
    // Mounts at `at` (made when missing); Ok() says whether it worked, Why() why not.
    explicit SmallTmpfs(const std::filesystem::path& at);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Why() const { return m_why; }
    const std::filesystem::path& Path() const { return m_at; }
    // Takes every free byte; false when the disk did not end up full.
    bool Fill();

private:
    std::filesystem::path m_at;
    bool m_ok = false;
    bool m_mounted = false;
    std::string m_why;
};
} // namespace vnsm_test
