// Catches fatal signals and leaves a text dump for the next start. The handler runs on an
// alternate stack and does only async-signal-safe work: it writes into a file opened at
// installation, renames it to its final name and re-raises the signal. Handing the dump to
// the observer (which uploads it) waits for the next start: nothing of that is safe in a
// handler of a crashed process.
#include "platform/crashtrap/CrashtrapExport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

// The dump folder: $VNSM_CRASH_DIR, else VNScreenMirroring/crash in the user's XDG state folder.
std::string DumpFolder()
{
    if (const char* dir = std::getenv("VNSM_CRASH_DIR"); dir && *dir)
        return dir;
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/state";
    else
        base = "/tmp";
    return base + "/VNScreenMirroring/crash";
}

void MakeFolders(const std::string& folder)
{
    for (size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/')
            ::mkdir(folder.substr(0, i).c_str(), 0700);
}

// Set up once before any crash; read by the handler only.
int g_dumpFd = -1;
char g_tmpPath[4096];
char g_dumpPath[4096];

size_t FormatUnsigned(char* out, unsigned long long value, unsigned base)
{
    char digits[32];
    size_t n = 0;
    do
    {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    for (size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

void WriteText(int fd, const char* text)
{
    size_t len = std::strlen(text);
    while (len > 0)
    {
        ssize_t n = ::write(fd, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= static_cast<size_t>(n);
    }
}

void WriteNumber(int fd, const char* label, unsigned long long value, unsigned base)
{
    char buf[48];
    WriteText(fd, label);
    size_t n = FormatUnsigned(buf, value, base);
    buf[n++] = '\n';
    buf[n] = 0;
    WriteText(fd, buf);
}

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    const int saved = errno;
    if (g_dumpFd >= 0)
    {
        WriteNumber(g_dumpFd, "signal ", static_cast<unsigned>(sig), 10);
        WriteNumber(g_dumpFd, "code ", static_cast<unsigned>(info ? info->si_code : 0), 10);
        WriteNumber(g_dumpFd, "address 0x",
                    reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
        WriteNumber(g_dumpFd, "pid ", static_cast<unsigned>(::getpid()), 10);
        WriteText(g_dumpFd, "stack\n");
        void* frames[64];
        int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, g_dumpFd);
        ::fsync(g_dumpFd);
        ::close(g_dumpFd);
        g_dumpFd = -1;
        ::rename(g_tmpPath, g_dumpPath);
    }
    errno = saved;
    // The handler was reset to the default on entry: the raised signal is delivered once this
    // returns (a fault also recurs), so the process dies by its own signal.
    ::raise(sig);
}

void RemoveOurTmp()
{
    if (g_dumpFd >= 0)
    {
        ::close(g_dumpFd);
        g_dumpFd = -1;
        ::unlink(g_tmpPath);
    }
}

bool Install()
{
    const std::string folder = DumpFolder();
    MakeFolders(folder);
    const std::string stem = folder + "/crash-" + std::to_string(::getpid());
    if (stem.size() + 8 >= sizeof(g_tmpPath))
        return false;
    std::strcpy(g_tmpPath, (stem + ".tmp").c_str());
    std::strcpy(g_dumpPath, (stem + ".dmp").c_str());
    g_dumpFd = ::open(g_tmpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (g_dumpFd < 0)
        return false;
    std::atexit(RemoveOurTmp);

    // The first backtrace loads the unwinder; in the handler it must not allocate.
    void* warm[2];
    ::backtrace(warm, 2);

    static std::vector<char> altStack(kAltStackSize);
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa = {};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
    return true;
}

bool ProcessGone(const std::string& name, const char* suffix)
{
    // "crash-<pid><suffix>": a temporary file of a process that no longer runs is stale.
    const size_t head = std::strlen("crash-");
    const size_t tail = std::strlen(suffix);
    if (name.size() <= head + tail)
        return false;
    const std::string digits = name.substr(head, name.size() - head - tail);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0 && text.rfind("crash-", 0) == 0;
}

class DumpCatchMgr final : public IDumpCatchMgr
{
public:
    bool RegisterObserver(CDumpCatchObserverBase* observer) override
    {
        if (!observer)
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        const std::string folder = DumpFolder();
        std::vector<std::string> dumps;
        if (DIR* dir = ::opendir(folder.c_str()))
        {
            while (dirent* e = ::readdir(dir))
            {
                const std::string name = e->d_name;
                if (EndsWith(name, ".dmp"))
                    dumps.push_back(folder + "/" + name);
                else if (EndsWith(name, ".tmp") && ProcessGone(name, ".tmp"))
                    ::unlink((folder + "/" + name).c_str());
            }
            ::closedir(dir);
        }
        for (const auto& path : dumps)
        {
            // Taken out of the folder first, so a second observer (or start) never sees it.
            const std::string taken = path + ".taken";
            if (::rename(path.c_str(), taken.c_str()) != 0)
                continue;
            observer->OnDumpCatched(taken.c_str());
            ::unlink(taken.c_str());
        }
        return true;
    }

private:
    std::mutex m_lock;
};

class ExportObject final : public IBLLDumpCatchMgrExport
{
public:
    IDumpCatchMgr* GetDumpCatchMgr() override { return &m_mgr; }

private:
    DumpCatchMgr m_mgr;
};
} // namespace

extern "C" __attribute__((visibility("default"))) IBLLDumpCatchMgrExport* getBLLDumpCatchMgrExportInterface()
{
    static ExportObject object;
    static std::mutex lock;
    static bool installed = false;
    std::lock_guard<std::mutex> guard(lock);
    // A failed installation (no dump folder) is tried again by the next call.
    if (!installed)
        installed = Install();
    return installed ? &object : nullptr;
}
