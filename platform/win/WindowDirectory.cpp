/*
 * Answers find and raise requests from other processes over a Unix socket, and sends such requests
 * itself when a look-up finds no window here. One serving thread takes a connection, reads one
 * command, carries it out on the local windows and closes the connection before it accepts the
 * next. On the asking side a window found elsewhere gets a made-up handle, kept in a table with
 * its process and real handle, and a raise uses that table to choose between the local calls and
 * the socket. Both ends must keep the same order and sizes of fields, since nothing in the stream
 * names them. Window records are read under the message core's mutex, the table under its own.
 */
#include "platform/win/WindowDirectory.h"
#include "platform/win/AcceptRest.h"

#include "platform/win/MessageCoreState.h"
#include "platform/win/ServiceClock.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr std::uint8_t kFind = 1;
constexpr std::uint8_t kRaise = 2;
// Checked by the sender and again by the receiver before it allocates, so one text takes at most
// 4096 * 4 = 16384 bytes.
constexpr std::uint32_t kMaxText = 4096; // characters of a class or title in a request
constexpr int kIoTimeoutMs = 3000;       // a peer that stalls longer counts as gone

std::string Head()
{
    const char* ns = std::getenv("VNSM_WINDOWS_NAMESPACE");
    return ns && *ns ? ns : "vnsm-windows-" + std::to_string(::getuid());
}

socklen_t MakeAddress(const std::string& name, sockaddr_un& addr)
{
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // The leading zero byte of an abstract name takes one place, so with Linux's 108-byte sun_path
    // a name may have up to 107 bytes. The result 0 means too long, and both callers treat it as a
    // failure.
    if (name.size() + 1 > sizeof(addr.sun_path))
        return 0;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // In an abstract address each counted byte is part of the name, so the length must end with
    // the last character. A 20-byte name gives 2 + 1 + 20 = 23.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The time limit applies to this one wait and starts again when a signal interrupts it.
bool WaitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    int n;
    do
        n = ::poll(&p, 1, kIoTimeoutMs);
    while (n < 0 && errno == EINTR);
    // A hang-up or error without the wanted event counts as failure, while data that arrived
    // before a hang-up can still be read.
    return n == 1 && (p.revents & events);
}

bool SendAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        if (!WaitFor(fd, POLLOUT))
            return false;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, which by
        // default ends the process. MSG_DONTWAIT keeps the wait in WaitFor, where it is limited,
        // even on the blocking sockets that Connect makes.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool RecvAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0)
    {
        if (!WaitFor(fd, POLLIN))
            return false;
        ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero means that the peer closed before all bytes came, so a message cut short fails as a
        // whole.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Texts travel as UTF-32 code units, which is what wchar_t holds here.
bool SendText(int fd, const wchar_t* text)
{
    // The flag keeps a null text, which matches anything, apart from an empty one, which matches
    // only empty. L"Main" goes out as flag 1, length 4 and 16 bytes of text, 21 bytes in all; null
    // sends flag 0 and length 0, and SendAll never touches the pointer.
    std::uint8_t present = text ? 1 : 0;
    std::uint32_t len = text ? static_cast<std::uint32_t>(std::wcslen(text)) : 0;
    return len <= kMaxText && SendAll(fd, &present, 1) && SendAll(fd, &len, 4) &&
           SendAll(fd, text, len * sizeof(wchar_t));
}

bool RecvText(int fd, bool& present, std::wstring& text)
{
    std::uint8_t flag = 0;
    std::uint32_t len = 0;
    if (!RecvAll(fd, &flag, 1) || !RecvAll(fd, &len, 4) || len > kMaxText)
        return false;
    present = flag != 0;
    text.assign(len, L'\0');
    return RecvAll(fd, text.data(), len * sizeof(wchar_t));
}

HWND FindTopLevel(const wchar_t* className, const wchar_t* title)
{
    auto& s = MessageCoreState::Get();
    std::lock_guard<std::mutex> lock(s.mutex);
    HWND found = nullptr;
    for (auto& [h, w] : s.windows)
    {
        if (w->destroying || w->Child() || (className && w->className != className) ||
            (title && w->text != title))
            continue;
        // Among several matches the lowest handle wins, so the answer does not depend on the order
        // of the table.
        if (!found || reinterpret_cast<std::uintptr_t>(h) < reinterpret_cast<std::uintptr_t>(found))
            found = h;
    }
    return found;
}

bool RaiseLocal(HWND hwnd, bool zOrder, HWND insertAfter)
{
    if (!IsWindow(hwnd))
        return false;
    ShowWindow(hwnd, SW_SHOW);
    if (IsIconic(hwnd))
    {
        DWORD_PTR result = 0;
        // SW_SHOW leaves a minimised window minimised, so it needs a restore of its own. Sent as
        // WM_SYSCOMMAND it passes through the window's procedure first, and DefPlacementProc turns
        // it into SW_RESTORE.
        SendMessageTimeoutW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_BLOCK, kIoTimeoutMs, &result);
        ShowWindow(hwnd, SW_SHOW);
    }
    SetForegroundWindow(hwnd);
    // Comes after the activation, which puts the window on top of its band and would undo the
    // place asked for here.
    if (zOrder)
        SetWindowPos(hwnd, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return IsWindow(hwnd) != FALSE;
}

// ---- serving ----

class Server
{
public:
    bool Start()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_listener >= 0)
            return true;
        sockaddr_un addr;
        socklen_t len = MakeAddress(Head() + "-" + std::to_string(::getpid()), addr);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        if (len == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0)
        {
            ::close(fd);
            return false;
        }
        // Run polls without a time limit when it is not resting, and a write to this eventfd is
        // how Stop wakes it.
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_listener = fd;
        // The thread gets both descriptors by value, so it reads no members and needs no lock.
        m_thread = std::thread([this, fd, wake = m_wake] { Run(fd, wake); });
        return true;
    }

    void Stop()
    {
        std::thread thread;
        int listener, wake;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_listener < 0)
                return;
            std::uint64_t one = 1;
            ssize_t n = ::write(m_wake, &one, sizeof(one));
            (void)n;
            // Moving the thread out and resetting the members under the lock means that only one
            // caller can join it; a second Stop finds no listener and returns.
            thread = std::move(m_thread);
            listener = m_listener;
            wake = m_wake;
            m_listener = m_wake = -1;
        }
        // The join waits for an answer in progress. The descriptors are closed only afterwards,
        // because a closed number can be given to another file while the thread still polls it.
        thread.join();
        ::close(listener);
        ::close(wake);
    }

    // Destroying a std::thread that is still joinable ends the program, so the thread must be
    // joined first.
    ~Server() { Stop(); }

private:
    void Run(int listener, int wake)
    {
        AcceptRest rest("Window directory");
        for (;;)
        {
            // At the descriptor limit the listener rests: its connection waits in the backlog.
            const int resting = rest.LeftMs();
            // poll skips an entry with a negative descriptor, and the remaining rest becomes its
            // timeout. The wake entry is watched in both cases, so a rest does not hold up Stop.
            pollfd p[2]{{resting > 0 ? -1 : listener, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(p, 2, resting > 0 ? resting : -1) < 0 && errno != EINTR)
                return;
            if (p[1].revents)
                return;
            if (!(p[0].revents & POLLIN))
                continue;
            int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (conn < 0)
            {
                rest.Failed(errno);
                continue;
            }
            rest.Accepted();
            Answer(conn);
            ::close(conn);
        }
    }

    // A request that breaks off gets no reply. The asker then fails to read its answer and takes
    // the process as not responding.
    static void Answer(int fd)
    {
        std::uint8_t cmd = 0;
        if (!RecvAll(fd, &cmd, 1))
            return;
        if (cmd == kFind)
        {
            bool hasClass = false, hasTitle = false;
            std::wstring cls, title;
            if (!RecvText(fd, hasClass, cls) || !RecvText(fd, hasTitle, title))
                return;
            HWND found = FindTopLevel(hasClass ? cls.c_str() : nullptr, hasTitle ? title.c_str() : nullptr);
            // Zero stands for no match, and FindRemote then goes on to the next process.
            std::uint64_t value = reinterpret_cast<std::uintptr_t>(found);
            SendAll(fd, &value, sizeof(value));
        }
        else if (cmd == kRaise)
        {
            std::uint64_t hwnd = 0, after = 0;
            std::uint8_t zOrder = 0;
            if (!RecvAll(fd, &hwnd, 8) || !RecvAll(fd, &zOrder, 1) || !RecvAll(fd, &after, 8))
                return;
            // Only handles of this process's live top-level windows are acted on.
            HWND target = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
            std::uint8_t ok = 0;
            if (IsWindow(target) && !(GetWindowLongPtrW(target, GWL_STYLE) & WS_CHILD))
                ok = RaiseLocal(target, zOrder != 0,
                                reinterpret_cast<HWND>(static_cast<std::uintptr_t>(after)))
                         ? 1
                         : 0;
            SendAll(fd, &ok, 1);
        }
    }

    std::mutex m_lock;
    // -1 means not serving. Both descriptors and the thread change together under m_lock.
    int m_listener = -1;
    int m_wake = -1;
    std::thread m_thread;
};

Server& TheServer()
{
    static Server server;
    return server;
}

// ---- asking ----

struct Remote
{
    pid_t pid;
    // The handle as the owning process knows it; it has no meaning among the handles here.
    std::uint64_t hwnd;
};

std::mutex g_remoteLock;
// Entries are added and never removed, so a handle once given out stays known as remote, and
// raising it fails once its process no longer answers.
std::map<HWND, Remote> g_remotes;
std::uintptr_t g_nextRemote = 0x7E00000000000010ull;

// Gives a connected socket that the caller must close, or -1.
int Connect(pid_t pid)
{
    sockaddr_un addr;
    socklen_t len = MakeAddress(Head() + "-" + std::to_string(pid), addr);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (len == 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Processes serving their windows under our head, from the kernel's list of Unix sockets.
std::set<pid_t> ServingProcesses()
{
    std::set<pid_t> pids;
    // The kernel's list shows the leading zero byte of an abstract name as '@'.
    const std::string prefix = "@" + Head() + "-";
    std::ifstream in("/proc/net/unix");
    for (std::string line; std::getline(in, line);)
    {
        const size_t at = line.rfind(' ');
        if (at == std::string::npos)
            continue;
        const std::string path = line.substr(at + 1);
        if (path.rfind(prefix, 0) != 0)
            continue;
        const std::string digits = path.substr(prefix.size());
        // Only digits may follow the prefix: under head "a", the socket "@a-b-12" of head "a-b"
        // also begins with "@a-" but leaves "b-12" and is skipped. At most nine digits keep the
        // number within pid_t.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
            digits.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid != ::getpid())
            pids.insert(pid);
    }
    return pids;
}

HWND FindRemote(const wchar_t* className, const wchar_t* title)
{
    for (pid_t pid : ServingProcesses())
    {
        int fd = Connect(pid);
        if (fd < 0)
            continue;
        std::uint64_t value = 0;
        const bool ok = SendAll(fd, &kFind, 1) && SendText(fd, className) && SendText(fd, title) &&
                        RecvAll(fd, &value, sizeof(value));
        ::close(fd);
        if (!ok || value == 0)
            continue;
        std::lock_guard<std::mutex> guard(g_remoteLock);
        // A window found before gets its earlier handle again, so callers can compare the results
        // of two look-ups.
        for (auto& [h, r] : g_remotes)
            if (r.pid == pid && r.hwnd == value)
                return h;
        HWND h = reinterpret_cast<HWND>(g_nextRemote++);
        g_remotes[h] = Remote{pid, value};
        return h;
    }
    return nullptr;
}
} // namespace

int GetClassNameW(HWND hwnd, wchar_t* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    std::wstring name;
    {
        auto& s = MessageCoreState::Get();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto w = MessageCoreState::FindLocked(hwnd);
        if (!w)
        {
            buffer[0] = 0;
            return 0;
        }
        name = w->className;
    }
    // One place is kept for the terminator: "Settings" with maxCount 5 gives "Sett" and the result
    // 4.
    const size_t n = std::min(name.size(), static_cast<size_t>(maxCount - 1));
    std::wmemcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

HWND FindWindowW(const wchar_t* className, const wchar_t* title)
{
    if (HWND local = FindTopLevel(className, title))
        return local;
    return FindRemote(className, title);
}

DWORD GetTickCount()
{
    // Only the low 32 bits are kept, so the count wraps round. Elapsed time has to come from
    // unsigned subtraction, as in 5 - 0xFFFFFFFB = 10.
    return static_cast<DWORD>(ServiceClock::Now());
}

void Sleep(DWORD ms)
{
    ServiceClock::Sleep(ms);
}

namespace WindowDirectory
{
bool Serve()
{
    return TheServer().Start();
}

void StopServing()
{
    TheServer().Stop();
}

bool IsRemote(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(g_remoteLock);
    return g_remotes.count(hwnd) != 0;
}

bool Raise(HWND hwnd, bool zOrder, HWND insertAfter)
{
    Remote remote{};
    {
        std::lock_guard<std::mutex> guard(g_remoteLock);
        auto it = g_remotes.find(hwnd);
        if (it == g_remotes.end())
            return RaiseLocal(hwnd, zOrder, insertAfter);
        // Copied so that the lock is free again before the socket exchange, which may wait for
        // seconds.
        remote = it->second;
    }
    int fd = Connect(remote.pid);
    if (fd < 0)
        return false;
    const std::uint8_t z = zOrder ? 1 : 0;
    // The value is used as a handle in the other process, which suits HWND_TOP, HWND_TOPMOST and
    // the like, as they mean the same in both.
    const std::uint64_t after = reinterpret_cast<std::uintptr_t>(insertAfter);
    std::uint8_t ok = 0;
    const bool sent = SendAll(fd, &kRaise, 1) && SendAll(fd, &remote.hwnd, 8) && SendAll(fd, &z, 1) &&
                      SendAll(fd, &after, 8) && RecvAll(fd, &ok, 1);
    ::close(fd);
    return sent && ok == 1;
}
} // namespace WindowDirectory
