/*
 * Reads a file in blocks through one descriptor, checking its kind and size before the first read
 * and the running total after each one.
 */
#include "platform/win/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile
{
bool Read(const std::string& path, std::vector<unsigned char>& out, size_t maxBytes)
{
    out.clear();
    // Non-blocking, so a pipe without a writer cannot hold the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st{};
    // Asks the open descriptor and not the path, so the file that was checked is the one read even
    // if the path is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) <= maxBytes;
    if (ok)
    {
        out.reserve(static_cast<size_t>(st.st_size));
        unsigned char buffer[65536];
        for (;;)
        {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                // Zero is the end of the file; a negative count is a real error.
                ok = n == 0;
                break;
            }
            // The file may have grown since it was measured.
            if (out.size() + static_cast<size_t>(n) > maxBytes)
            {
                ok = false;
                break;
            }
            out.insert(out.end(), buffer, buffer + n);
        }
    }
    close(fd);
    // Swapping with an empty vector also gives the memory back, which clear() need not do.
    if (!ok)
        std::vector<unsigned char>().swap(out);
    return ok;
}
} // namespace RegularFile
