#pragma once
// The whole of a file under /proc, read with plain reads: a process or thread that ends between
// the open and the read makes the read fail (ESRCH), and a stream's iterator throws that out.
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace vnsm_test
{
// The rest of an open /proc file; empty when it cannot be read (the process or thread is gone).
inline std::string ReadOpenProcFile(int fd)
{
    std::string text;
    char buf[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n == 0)
            return text;
        if (n < 0)
            return {};
        text.append(buf, static_cast<size_t>(n));
    }
}

// Empty when the file cannot be opened or read.
inline std::string ReadProcText(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text = ReadOpenProcFile(fd);
    ::close(fd);
    return text;
}
} // namespace vnsm_test
