#include "tests/support/PlatformRootFixture.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

void PlatformRootFixture::SetUp()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/vnsm-root-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    m_root = base;
    if (const char* previous = std::getenv("VNSM_PLATFORM_ROOT"))
    {
        m_previous = previous;
        m_hadPrevious = true;
    }
    setenv("VNSM_PLATFORM_ROOT", m_root.c_str(), 1);
}

void PlatformRootFixture::TearDown()
{
    if (m_hadPrevious)
        setenv("VNSM_PLATFORM_ROOT", m_previous.c_str(), 1);
    else
        unsetenv("VNSM_PLATFORM_ROOT");
    std::error_code ec;
    if (!m_root.empty())
        std::filesystem::remove_all(m_root, ec);
}

int StartHelperProgram(const std::string& name, const std::vector<std::string>& args)
{
    const char* dir = std::getenv("VNSM_BIN_DIR");
    std::string program = std::string(dir ? dir : VNSM_BIN_DIR) + "/" + name;
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

int WaitHelperProgram(int pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
