/*
 * Turns a mutex name into an abstract Unix socket address and uses a successful bind as proof that
 * this caller is the first holder. The descriptor lives in a MutexObject behind the returned
 * handle, and destroying that object closes it and frees the name. The socket never listens or
 * carries data; only its bound name matters.
 */
#include "platform/win/Mutex.h"

#include "platform/win/PlatformText.h"
#include "platform/win/WinError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
class MutexObject : public WinHandle::Object
{
public:
    // A descriptor of -1 marks a handle that holds no name: an unnamed mutex, or a name somebody
    // else has.
    explicit MutexObject(int fd) : m_fd(fd) {}
    ~MutexObject() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MutexObject(const MutexObject&) = delete;
    MutexObject& operator=(const MutexObject&) = delete;

private:
    int m_fd;
};
} // namespace

namespace WinHandle
{
std::string MutexSocketName(const std::wstring& name)
{
    const char* ns = std::getenv("VNSM_MUTEX_NAMESPACE");
    std::string head = ns && *ns ? ns : "vnsm-mutex-" + std::to_string(::getuid());
    return head + "-" + PlatformText::ToUtf8(name);
}
} // namespace WinHandle

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, const wchar_t* name)
{
    if (!name || !*name)
    {
        SetLastError(ERROR_SUCCESS);
        return WinHandle::Register(std::make_shared<MutexObject>(-1));
    }
    const std::string socketName = WinHandle::MutexSocketName(name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketName.size() + 1 > sizeof(addr.sun_path))
    {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    std::memcpy(addr.sun_path + 1, socketName.data(), socketName.size());
    // Abstract names are not NUL-terminated; the length delimits them. Passing the full structure
    // size would make the zero padding part of the name.
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size());
    // Close-on-exec keeps a program started from here from inheriting the socket and holding the
    // name after this process ends.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
    {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err != EADDRINUSE)
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        HANDLE existing = WinHandle::Register(std::make_shared<MutexObject>(-1));
        // Set after Register, so nothing done there can replace the code the caller checks.
        SetLastError(ERROR_ALREADY_EXISTS);
        return existing;
    }
    HANDLE handle = WinHandle::Register(std::make_shared<MutexObject>(fd));
    SetLastError(ERROR_SUCCESS);
    return handle;
}
