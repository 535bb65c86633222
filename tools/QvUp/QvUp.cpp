// The updater's stand-in. Started by the update check as
//   QvUp /appfile="..." [/inipath="..."] /oversea="1" /ppid="<pid>" /urlbasemain="..." /verinfo="..."
// it writes each argument it received on a line of its own to the file VNSM_QVUP_LOG names (when
// set), then waits for the process /ppid names to end (at most VNSM_QVUP_WAIT_MS, default 60 s)
// and ends. It fetches and replaces nothing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
void WriteLog(int argc, char** argv)
{
    const char* path = std::getenv("VNSM_QVUP_LOG");
    if (!path || !*path)
        return;
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += std::string(argv[i]) + "\n";
    if (FILE* f = std::fopen(path, "w"))
    {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

long ParentPid(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "/ppid=", 6) == 0)
        {
            char* end = nullptr;
            const long pid = std::strtol(argv[i] + 6, &end, 10);
            return end && *end == 0 && pid > 0 ? pid : -1;
        }
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    WriteLog(argc, argv);
    const long pid = ParentPid(argc, argv);
    if (pid <= 0)
        return 1;
    int waitMs = 60000;
    if (const char* v = std::getenv("VNSM_QVUP_WAIT_MS"))
        waitMs = std::atoi(v);
    // A pid descriptor becomes readable when the process ends; no polling of the pid.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0)
        return errno == ESRCH ? 0 : 1;
    pollfd p{fd, POLLIN, 0};
    int rc;
    while ((rc = poll(&p, 1, waitMs)) < 0 && errno == EINTR)
    {
    }
    close(fd);
    return rc > 0 ? 0 : 2;
}
