/*
 * Creates output files and lets FFmpeg write them through a plain descriptor. Create yields the
 * descriptor, Open wraps it in an I/O context whose callbacks write and seek on it, and Close
 * flushes, then releases both. Reopen wraps a copy instead, so the original descriptor outlives
 * the context.
 */
#include "mirror/record/NewFileIo.h"

extern "C"
{
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kBufferSize = 64 * 1024;

struct FileSink
{
    int fd;
};

int WriteAll(void* opaque, std::uint8_t* data, int size)
{
    const int fd = static_cast<FileSink*>(opaque)->fd;
    int done = 0;
    // A single write may take fewer bytes than asked: if 40000 of 65536 are accepted, the next
    // pass writes the remaining 25536 from offset 40000.
    while (done < size)
    {
        const ssize_t written = write(fd, data + done, static_cast<size_t>(size - done));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(written);
    }
    return size;
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
{
    const int fd = static_cast<FileSink*>(opaque)->fd;
    // FFmpeg also asks for the file size through the seek callback; the position must not move
    // then.
    if (whence & AVSEEK_SIZE)
    {
        struct stat info = {};
        return fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
    }
    const off_t position = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}
} // namespace

// O_EXCL makes the existence check and the creation one step, so two callers cannot both create
// the same name. Only EEXIST leads on to the second open.
int NewFileIo::Create(const std::string& path, int* fd)
{
    *fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (*fd >= 0)
        return 0;
    if (errno != EEXIST)
        return AVERROR(errno);
    // The name may be reserved by the caller as an empty file. Never through a link, and a
    // fifo or device must not hold the open.
    const int existing = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (existing < 0)
        return AVERROR(EEXIST);
    struct stat info = {};
    if (fstat(existing, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0 || info.st_nlink != 1)
    {
        close(existing);
        return AVERROR(EEXIST);
    }
    fcntl(existing, F_SETFL, fcntl(existing, F_GETFL) & ~O_NONBLOCK);
    *fd = existing;
    return 0;
}

int NewFileIo::Open(int fd, AVIOContext** pb)
{
    *pb = nullptr;
    auto* sink = static_cast<FileSink*>(av_malloc(sizeof(FileSink)));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    AVIOContext* context = sink && buffer ? avio_alloc_context(buffer, kBufferSize, 1, sink, nullptr, WriteAll, Seek)
                                          : nullptr;
    if (!context)
    {
        av_free(sink);
        av_free(buffer);
        close(fd);
        return AVERROR(ENOMEM);
    }
    sink->fd = fd;
    *pb = context;
    return 0;
}

int NewFileIo::Reopen(int fd, AVIOContext** pb)
{
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return AVERROR(errno);
    // The copy shares its file offset with fd, so the seek moves both. Truncating alone keeps the
    // old offset, and the next write would leave a gap of zeros before it.
    if (ftruncate(copy, 0) != 0 || lseek(copy, 0, SEEK_SET) != 0)
    {
        const int error = AVERROR(errno);
        close(copy);
        return error;
    }
    return Open(copy, pb);
}

bool NewFileIo::Owns(const AVIOContext* pb)
{
    return pb && pb->write_packet == WriteAll;
}

int NewFileIo::Close(AVIOContext** pb)
{
    if (!*pb)
        return 0;
    if (!Owns(*pb))
        return avio_closep(pb);
    // Buffered bytes must go out while the descriptor is still open. An error recorded by the
    // context takes priority over one from close.
    avio_flush(*pb);
    int result = (*pb)->error;
    auto* sink = static_cast<FileSink*>((*pb)->opaque);
    if (close(sink->fd) != 0 && result >= 0)
        result = AVERROR(errno);
    av_free(sink);
    // FFmpeg may have replaced the buffer allocated in Open, so the context's current one is
    // freed.
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
    return result;
}
