/*
 * Loads a whole file into one owned buffer and writes byte ranges out through C streams. ReadAll
 * stores the buffer and its size in the members only once the complete file has arrived, and the
 * pointer it returns stays owned by the object. Both Write overloads meet in the pointer version,
 * which opens and closes the file within the call, so no stream stays open between calls.
 */
#include "utility/FileReadWriteBytes.h"

#include "utility/TextConv.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sys/stat.h>

namespace
{
struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
} // namespace

CFileReadWriteBytes::CFileReadWriteBytes()
{
    CFileReadWriteBytes::Reset();
}

CFileReadWriteBytes::~CFileReadWriteBytes() = default;

void CFileReadWriteBytes::Reset()
{
    m_size = 0;
    m_written = 0;
}

const unsigned char* CFileReadWriteBytes::ReadAll(const std::wstring& path)
{
    if (m_data)
        return m_data.get();
    File f(std::fopen(WideToUtf8(path).c_str(), "rb"));
    if (!f)
        return nullptr;
    // A folder opens for reading on Linux; it is no file to read.
    struct stat st;
    if (fstat(fileno(f.get()), &st) != 0 || S_ISDIR(st.st_mode))
        return nullptr;
    // Seeking to the end measures the file; a pipe cannot seek and is refused here.
    if (fseeko(f.get(), 0, SEEK_END) != 0)
        return nullptr;
    const off_t end = ftello(f.get());
    // The largest accepted size is 2147483646, so even size + 1, with the closing zero, fits in 32
    // signed bits.
    if (end < 0 || end > std::numeric_limits<std::int32_t>::max() - 1 || fseeko(f.get(), 0, SEEK_SET) != 0)
        return nullptr;
    const auto size = static_cast<std::size_t>(end);
    std::unique_ptr<unsigned char[]> data(new unsigned char[size + 1]());
    std::size_t got = 0;
    while (got < size)
    {
        const std::size_t n = std::fread(data.get() + got, 1, size - got, f.get());
        if (n == 0)
        {
            if (std::ferror(f.get()))
                return nullptr;
            break; // end of file
        }
        got += n;
    }
    // Fewer bytes than measured means the file shrank meanwhile; the members are still untouched.
    if (got != size)
        return nullptr;
    m_data = std::move(data);
    m_size = static_cast<std::int32_t>(size);
    return m_data.get();
}

bool CFileReadWriteBytes::Write(const std::wstring& path, const void* bytes, std::size_t length, bool append)
{
    // Opening alone creates or truncates the file, so an empty write needs nothing more.
    File f(std::fopen(WideToUtf8(path).c_str(), append ? "a+b" : "w+b"));
    if (!f)
        return false;
    if (!bytes || length == 0)
        return true;
    m_lastPath = path;
    m_written += static_cast<std::uint32_t>(length);
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t done = 0; done < length;)
    {
        const std::size_t chunk = std::min<std::size_t>(4096, length - done);
        if (std::fwrite(p + done, 1, chunk, f.get()) != chunk)
            return false;
        done += chunk;
    }
    // Buffered bytes that cannot reach the disk are a failed write too.
    return std::fclose(f.release()) == 0;
}

bool CFileReadWriteBytes::Write(const std::wstring& path, const std::string& data, bool append)
{
    return Write(path, data.data(), data.size(), append);
}
