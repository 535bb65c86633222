/*
 * Keeps one temporary folder per process: the first Dir call makes it, and WriteFile goes through
 * Dir, so no setup call is needed.
 */
#include "fuzz/FuzzScratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace FuzzScratch
{
namespace
{
std::string MakeDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vnsm-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
    {
        std::perror("mkdtemp");
        std::abort();
    }
    // The handler can't capture, so it needs a static copy, built before atexit registers it and
    // therefore destroyed only after it has run.
    static const std::string removed = pattern;
    std::atexit([] { std::filesystem::remove_all(removed); });
    return pattern;
}
} // namespace

const std::string& Dir()
{
    static const std::string dir = MakeDir();
    return dir;
}

void WriteFile(const std::string& name, const void* data, std::size_t size)
{
    const std::filesystem::path path = Dir() + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
} // namespace FuzzScratch
