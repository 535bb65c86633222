#include "utility/ProcessEx.h"

#include "utility/CommandLineArgs.h"
#include "utility/SystemTools.h"
#include "utility/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Called through syscall(): the C library's header for these lacks C linkage.
int PidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int PidfdKill(int pidfd, int sig)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}
} // namespace

namespace
{
constexpr size_t kMaxCmdLine = 32767;    // characters, terminator included
constexpr size_t kMaxShellParams = 8192; // characters

// The pieces joined by single blanks, as the command line of a Windows program is written.
std::wstring JoinArgs(const std::vector<std::wstring>& pieces)
{
    std::wstring text;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (i > 0)
            text += L' ';
        text += pieces[i];
    }
    return text;
}

std::string OwnFolder()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// 0 when `path` is a runnable file, else the errno a start would fail with.
int CheckRunnable(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return ENOENT;
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return EACCES;
    return 0;
}

// Finds a program the way the system's program search does: a name with a slash as given,
// a bare name in the program's own folder and then along PATH (only in the system's folders once
// the process is locked to them). A trailing ".exe" that names nothing is tried without it.
// Returns 0 and the path, or ENOENT / EACCES.
int FindProgram(const std::string& name, std::string& found)
{
    if (name.empty())
        return ENOENT;
    std::vector<std::string> names{name};
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        names.push_back(name.substr(0, name.size() - 4));

    int result = ENOENT;
    for (const auto& n : names)
    {
        std::vector<std::string> candidates;
        if (n.find('/') != std::string::npos)
            candidates.push_back(n);
        else if (CSystemTools::IsLocked())
        {
            for (const char* folder : CSystemTools::kFolders)
                candidates.push_back(std::string(folder) + "/" + n);
        }
        else
        {
            candidates.push_back(OwnFolder() + "/" + n);
            const char* path = ::getenv("PATH");
            std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
            size_t start = 0;
            for (;;)
            {
                size_t end = dirs.find(':', start);
                std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
                candidates.push_back((dir.empty() ? std::string(".") : dir) + "/" + n);
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        for (const auto& c : candidates)
        {
            int err = CheckRunnable(c);
            if (err == 0)
            {
                found = c;
                return 0;
            }
            if (err == EACCES)
                result = EACCES;
        }
    }
    return result;
}

bool LooksLikeAddress(const std::wstring& file)
{
    return file.find(L"://") != std::wstring::npos || file.rfind(L"mailto:", 0) == 0;
}

// Children that were forgotten while still running; reaped whenever a later call comes by, so
// none stays a zombie for long.
std::mutex g_orphanLock;
std::vector<pid_t> g_orphans;

void ReapOrphans()
{
    std::lock_guard<std::mutex> guard(g_orphanLock);
    for (auto it = g_orphans.begin(); it != g_orphans.end();)
    {
        int status;
        pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = g_orphans.erase(it);
        else
            ++it;
    }
}

class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // The child starts with no blocked signals and default dispositions (the program may
        // ignore SIGPIPE; the child must not inherit that).
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        for (int fd : temps)
            ::close(fd);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Makes `handle` the child's descriptor `target`; /dev/null for a handle that is no stream.
    bool Redirect(HANDLE handle, int target, int nullFlags)
    {
        auto object = WinHandle::Lookup(handle);
        int src = object ? object->StdFd() : -1;
        int fd = src >= 0 ? ::fcntl(src, F_DUPFD_CLOEXEC, 3) : ::open("/dev/null", nullFlags | O_CLOEXEC);
        if (fd < 0)
            return false;
        // The copy is above 2, so dup2 onto 0..2 always clears close-on-exec.
        if (fd < 3)
        {
            int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            fd = high;
            if (fd < 0)
                return false;
        }
        temps.push_back(fd);
        dups.emplace_back(fd, target);
        return posix_spawn_file_actions_adddup2(&actions, fd, target) == 0;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    std::vector<int> temps;
    std::vector<std::pair<int, int>> dups; // (source, target) for the fork road
};

// posix_spawn cannot set a parent-death signal, so this road forks. Between fork and exec the
// child calls only async-signal-safe functions. Returns the child's id, or -errno.
pid_t ForkKilledWithParent(const std::string& path, char* const* argv, const SpawnSetup& setup, bool redirect)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -errno;
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
    {
        int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return -err;
    }
    if (pid == 0)
    {
        sigset_t none;
        sigemptyset(&none);
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction(sig, &dfl, nullptr);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the signal was armed.
        if (::getppid() != parent)
            ::_exit(127);
        for (const auto& d : setup.dups)
            ::dup2(d.first, d.second);
        if (redirect)
            ::dup2(1, 2);
        const unsigned keep = static_cast<unsigned>(report[1]);
        if (keep > 3)
            ::close_range(3, keep - 1, 0);
        ::close_range(keep + 1, ~0u, 0);
        ::execve(path.c_str(), argv, environ);
        int err = errno;
        ssize_t n = ::write(report[1], &err, sizeof(err));
        (void)n;
        ::_exit(127);
    }
    ::close(report[1]);
    int err = 0;
    ssize_t n;
    do
        n = ::read(report[0], &err, sizeof(err));
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof(err)))
    {
        int status;
        ::waitpid(pid, &status, 0);
        return -err;
    }
    return pid;
}
} // namespace

CProcessEx::~CProcessEx()
{
    if (m_pid > 0)
    {
        Wait(true, nullptr);
        CloseProcess();
    }
}

int CProcessEx::Start(const std::wstring& program, const std::vector<std::wstring>& args, bool)
{
    std::vector<std::wstring> pieces{program};
    pieces.insert(pieces.end(), args.begin(), args.end());
    std::wstring text = JoinArgs(pieces);
    if (text.size() + 1 > kMaxCmdLine)
        return kErrFailed;
    m_cmdLine = text;
    std::vector<std::wstring> argv = SplitCommandLine(text, true);
    std::string path;
    int err = FindProgram(WideToUtf8(argv[0]), path);
    if (err != 0)
        return err == ENOENT ? kErrNotFound : kErrFailed;
    return Spawn(path, argv, true);
}

int CProcessEx::ShellOpen(const std::wstring& file, const std::vector<std::wstring>& args, bool)
{
    std::wstring params = JoinArgs(args);
    if (params.size() > kMaxShellParams)
        return kErrFailed;
    m_cmdLine = params;

    std::string path;
    const std::string narrow = WideToUtf8(file);
    int err = FindProgram(narrow, path);
    if (err == 0)
    {
        std::vector<std::wstring> argv{file};
        for (auto& a : SplitCommandLine(params, false))
            argv.push_back(std::move(a));
        return Spawn(path, argv, false);
    }
    // Documents, folders and addresses go to the desktop's opener.
    struct stat st;
    if (!LooksLikeAddress(file) && ::stat(narrow.c_str(), &st) != 0)
        return kErrNotFound;
    std::string opener;
    if (FindProgram("xdg-open", opener) != 0)
        return kErrFailed;
    // The opener's program (a browser, a file manager) may outlive this one: it gets no share of
    // the program's captured streams.
    return Spawn(opener, {L"xdg-open", file}, true);
}

int CProcessEx::Spawn(const std::string& path, const std::vector<std::wstring>& argv, bool redirect)
{
    ReapOrphans();
    if (m_pid > 0)
        CloseProcess();

    SpawnSetup setup;
    if (redirect && (!setup.Redirect(m_stdIn, 0, O_RDONLY) || !setup.Redirect(m_stdOut, 1, O_WRONLY) ||
                     posix_spawn_file_actions_adddup2(&setup.actions, 1, 2) != 0))
        return kErrFailed;
    // Nothing but the standard handles reaches the child, whatever a library opened.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    std::vector<std::string> narrow;
    narrow.reserve(argv.size());
    for (const auto& a : argv)
        narrow.push_back(WideToUtf8(a));
    std::vector<char*> cargv;
    for (auto& a : narrow)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    pid_t pid = 0;
    int rc;
    if (m_killWithParent)
    {
        pid = ForkKilledWithParent(path, cargv.data(), setup, redirect);
        rc = pid < 0 ? -pid : 0;
    }
    else
        rc = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, cargv.data(), environ);
    if (rc != 0)
        return rc == ENOENT ? kErrNotFound : kErrFailed;
    m_pid = pid;
    m_pidfd = PidfdOpen(pid);
    m_ended = false;
    m_killed = false;
    m_exitCode = 0;
    return 0;
}

void CProcessEx::Record(int status)
{
    m_ended = true;
    if (WIFEXITED(status))
        m_exitCode = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        m_exitCode = (m_killed && WTERMSIG(status) == SIGKILL) ? 1 : 128 + WTERMSIG(status);
}

bool CProcessEx::Reap(int milliseconds)
{
    if (m_ended)
        return true;
    int status = 0;
    if (milliseconds < 0)
    {
        pid_t r;
        do
            r = ::waitpid(m_pid, &status, 0);
        while (r < 0 && errno == EINTR);
        if (r != m_pid)
            return false;
        Record(status);
        return true;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid)
        {
            Record(status);
            return true;
        }
        if (r < 0 && errno != EINTR)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        if (m_pidfd >= 0)
        {
            pollfd p{m_pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        }
        else
        {
            // No process descriptor (old kernel): look again shortly.
            ::usleep(static_cast<useconds_t>(std::min<long long>(left, 5) * 1000));
        }
    }
}

bool CProcessEx::Wait(bool infinite, DWORD* exitCode)
{
    if (m_pid <= 0)
        return true;
    if (!Reap(infinite ? -1 : 0))
        return false;
    if (exitCode)
        *exitCode = m_exitCode;
    return true;
}

bool CProcessEx::WaitTimeout(DWORD milliseconds, DWORD* exitCode)
{
    if (m_pid <= 0)
        return true;
    const int ms = milliseconds > 0x7fffffffu ? -1 : static_cast<int>(milliseconds);
    if (!Reap(ms))
        return false;
    if (exitCode)
        *exitCode = m_exitCode;
    return true;
}

bool CProcessEx::Terminate()
{
    if (m_pid <= 0 || m_ended)
        return true;
    // Through the process descriptor the signal cannot reach a later process with the same id.
    int rc = m_pidfd >= 0 ? PidfdKill(m_pidfd, SIGKILL) : ::kill(m_pid, SIGKILL);
    if (rc != 0)
        return false;
    m_killed = true;
    return true;
}

void CProcessEx::CloseProcess()
{
    if (m_pid <= 0)
        return;
    if (!Reap(0))
    {
        std::lock_guard<std::mutex> guard(g_orphanLock);
        g_orphans.push_back(m_pid);
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
    m_pid = 0;
    m_ended = false;
}
