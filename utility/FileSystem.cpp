/*
 * Answers questions about files, reads and writes them whole, and copies, moves and deletes files
 * and folder trees. Wide paths are turned into native UTF-8 before the system sees them. The small
 * tests rest on StatOf, the two lock probes on OpenAlone, the GBK readers on ReadAll and
 * DecodeGbk, and copy and move share Transfer. No state is kept between calls, so an answer
 * describes the moment of the call and may be outdated when the caller acts on it.
 */
#include "utility/FileSystem.h"

#include "platform/win/ShellFolder.h"
#include "utility/FilePath.h"
#include "utility/TextConv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string Native(const std::wstring& path)
{
    return ToNativePath(path);
}

// Follows links, so a link whose target is gone counts as missing.
bool StatOf(const std::wstring& path, struct stat& st)
{
    return !path.empty() && stat(Native(path).c_str(), &st) == 0;
}

// Owns one descriptor and closes it on every return path. Copying is off because two owners would
// close the same number twice.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Opens and locks the file, then gives both up: the lock ends when fd closes on return, so true
// reserves nothing. Another open in this same process conflicts too, since flock belongs to the
// open file description.
bool OpenAlone(const std::wstring& path, int flags)
{
    struct stat st;
    if (!StatOf(path, st) || S_ISDIR(st.st_mode))
        return false;
    Fd fd(open(Native(path).c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    return fd.ok() && flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

bool ReadAll(const std::wstring& path, std::string& bytes)
{
    bytes.clear();
    struct stat st;
    if (!StatOf(path, st) || S_ISDIR(st.st_mode))
        return false;
    Fd fd(open(Native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.ok())
        return false;
    char buf[65536];
    for (;;)
    {
        const ssize_t n = read(fd.get(), buf, sizeof buf);
        // A read interrupted by a signal is retried. On a real error the part already read is
        // dropped, so false goes with an empty result.
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            bytes.clear();
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(buf, static_cast<size_t>(n));
    }
}

std::wstring DecodeGbk(const std::string& bytes)
{
    std::wstring out;
    iconv_t cd = iconv_open("WCHAR_T", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return Utf8ToWide(bytes);
    std::vector<char> in(bytes.begin(), bytes.end());
    char* inp = in.data();
    size_t inLeft = in.size();
    wchar_t chunk[1024];
    while (inLeft > 0)
    {
        char* outp = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof chunk;
        // iconv moves inp and inLeft past what it converted even when it stops early, so the
        // finished characters are kept before the error is examined.
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        out.append(chunk, (sizeof chunk - outLeft) / sizeof(wchar_t));
        if (r == static_cast<size_t>(-1))
        {
            // E2BIG only says that the chunk of 1024 characters is full; the next round goes on
            // from inp.
            if (errno == E2BIG)
                continue;
            // A byte the code page does not know becomes one replacement character.
            out += L'\xFFFD';
            // EINVAL is a character cut off by the end of the input, so nothing useful follows.
            // Otherwise one byte is skipped and decoding resumes behind it.
            if (errno == EINVAL)
                break;
            ++inp;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

// The name a copy gets when its target is taken: "name (2).ext", "name (3).ext", ...
fs::path CollisionName(const fs::path& dest)
{
    const fs::path parent = dest.parent_path();
    // A folder name is not split at its dot: the folder v1.2 becomes "v1.2 (2)", while the file
    // a.txt becomes "a (2).txt".
    const bool dir = fs::is_directory(fs::symlink_status(dest));
    const std::string stem = dir ? dest.filename().string() : dest.stem().string();
    const std::string ext = dir ? std::string() : dest.extension().string();
    for (int n = 2;; ++n)
    {
        fs::path cand = parent / (stem + " (" + std::to_string(n) + ")" + ext);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(cand, ec)))
            return cand;
    }
}

// Compares whole components, so /a/bc is not inside /a/b, while a path is inside itself.
// weakly_canonical resolves links in the existing part and accepts a tail that does not exist yet,
// as a copy target may have.
bool IsInside(const fs::path& inner, const fs::path& outer)
{
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    const fs::path b = fs::weakly_canonical(outer, ec);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai)
    {
        if (bi->empty())
            continue;
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    return true;
}

enum class Op
{
    Copy,
    Move
};

bool Transfer(Op op, const std::wstring& source, const std::wstring& target, int rename)
{
    if (source.empty() || target.empty())
        return false;
    std::error_code ec;
    const fs::path src(Native(source));
    const fs::file_status srcStatus = fs::symlink_status(src, ec);
    if (ec || !fs::exists(srcStatus))
        return false;
    fs::path dest(Native(target));
    // A link to a folder counts as a folder here: /a/f.txt sent to the folder /b ends as /b/f.txt.
    if (fs::is_directory(fs::status(dest, ec)))
        dest /= fs::path(Native(source)).lexically_normal().filename();
    const bool srcIsDir = fs::is_directory(srcStatus);
    // A folder copied into itself would meet its own copy while recursing.
    if (srcIsDir && IsInside(dest, src))
        return false;
    const fs::file_status destStatus = fs::symlink_status(dest, ec);
    if (fs::exists(destStatus))
    {
        // Without renaming, a file is not put onto itself, nor a file onto a folder or the
        // reverse.
        if (rename == 1)
            dest = CollisionName(dest);
        else if (fs::equivalent(src, dest, ec) || fs::is_directory(destStatus) != srcIsDir)
            return false;
    }
    fs::create_directories(dest.parent_path(), ec);
    if (op == Op::Move)
    {
        // A rename needs no copying, but fails with EXDEV between file systems and with ENOTEMPTY
        // or EEXIST on a filled target folder. Those cases go on to copy and delete, which merges
        // the folders; other errors end the move.
        if (::rename(src.c_str(), dest.c_str()) == 0)
            return true;
        if (errno != EXDEV && errno != ENOTEMPTY && errno != EEXIST)
            return false;
    }
    ec.clear();
    fs::copy(src, dest,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                 fs::copy_options::overwrite_existing,
             ec);
    if (ec)
        return false;
    // The source is removed only after the whole copy succeeded.
    if (op == Op::Move)
        fs::remove_all(src, ec);
    return !ec;
}
} // namespace

bool FileExists(const std::wstring& path)
{
    struct stat st;
    return StatOf(path, st);
}

bool IsDirectory(const std::wstring& path)
{
    struct stat st;
    return StatOf(path, st) && S_ISDIR(st.st_mode);
}

bool IsPlainFile(const std::wstring& path)
{
    struct stat st;
    return StatOf(path, st) && S_ISREG(st.st_mode);
}

bool IsReadOnlyFile(const std::wstring& path)
{
    struct stat st;
    return StatOf(path, st) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool CanOpenForRead(const std::wstring& path)
{
    return OpenAlone(path, O_RDONLY);
}

bool CanOpenForReadWrite(const std::wstring& path)
{
    return OpenAlone(path, O_RDWR);
}

int64_t GetFileLength(const wchar_t* path)
{
    std::wstring full;
    if (!path || !GetFullPathNormalized(path, full) || full.empty())
        return -1;
    struct stat st;
    if (!StatOf(full, st) || S_ISDIR(st.st_mode))
        return -1;
    // The file must also open; the size is then taken afresh from the opened file, not from the
    // path.
    Fd fd(open(Native(full).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.ok() || fstat(fd.get(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool ReadFileAsWide(const std::wstring& path, std::wstring& text)
{
    text.clear();
    std::string bytes;
    if (!ReadAll(path, bytes))
        return false;
    if (bytes.size() % 2)
        bytes += '\0';
    std::wstring out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2)
    {
        const char32_t u =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        // The test of i + 3 keeps both bytes of the second unit in range. Units D83D DE00 give
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra i += 2 and the loop's own step pass
        // all four bytes.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size())
        {
            const char32_t lo =
                static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF)
            {
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        out += (u >= 0xD800 && u <= 0xDFFF) ? L'\xFFFD' : static_cast<wchar_t>(u);
    }
    text = std::move(out);
    return true;
}

bool ReadTextFile(const std::wstring& path, std::wstring& text)
{
    text.clear();
    std::string bytes;
    if (path.empty() || !ReadAll(path, bytes))
        return false;
    text = DecodeGbk(bytes);
    return true;
}

bool ReadTextFileToBuffer(const std::wstring& path, void* buffer, uint64_t bufferSize)
{
    if (!buffer)
        return false;
    // This first test counts file bytes, the last one UTF-16 bytes: ten ASCII bytes pass here for
    // a buffer of 16, but need 20 and fail there, with the buffer untouched.
    const int64_t length = GetFileLength(path.c_str());
    if (length < 0 || static_cast<uint64_t>(length) >= bufferSize)
        return false;
    std::wstring text;
    if (!ReadTextFile(path, text))
        return false;
    std::string units;
    for (wchar_t wc : text)
    {
        const char32_t c = static_cast<char32_t>(wc);
        auto put = [&units](char32_t u)
        {
            units += static_cast<char>(u & 0xFF);
            units += static_cast<char>((u >> 8) & 0xFF);
        };
        // Characters above FFFF need two units: 1F600 less 10000 is F600, whose upper bits 3D and
        // lower ten bits 200 give D83D and DE00.
        if (c >= 0x10000)
        {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            put(c);
    }
    if (units.size() > bufferSize)
        return false;
    std::memcpy(buffer, units.data(), units.size());
    return true;
}

bool WriteWholeFile(const std::wstring& path, const void* bytes, size_t count)
{
    if (path.empty() || !bytes || count == 0)
        return false;
    Fd fd(open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.ok())
        return false;
    const char* p = static_cast<const char*>(bytes);
    size_t left = count;
    while (left > 0)
    {
        // write may take only part of the bytes, so p and left advance by what was taken.
        const ssize_t n = write(fd.get(), p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool CopyFileOp(const std::wstring& source, const std::wstring& target, int rename)
{
    return Transfer(Op::Copy, source, target, rename);
}

bool MoveFileOp(const std::wstring& source, const std::wstring& target, int rename)
{
    return Transfer(Op::Move, source, target, rename);
}

bool DeleteFileOp(const std::wstring& path)
{
    std::wstring p = path;
    NormalizeSlashes(p);
    // With a trailing slash the system would follow a link to its folder; without it the link
    // itself is meant. A path of slashes only shrinks to "/" and is refused.
    while (p.size() > 1 && p.back() == L'/')
        p.pop_back();
    if (p.empty() || p == L"/")
        return false;
    std::error_code ec;
    const fs::path target(WideToUtf8(p));
    // remove_all counts a missing path as success, so it is turned into a failure here.
    if (!fs::exists(fs::symlink_status(target, ec)))
        return false;
    // remove_all unlinks symbolic links and never descends through them.
    fs::remove_all(target, ec);
    return !ec;
}

std::wstring GetSystemTempPath()
{
    std::wstring temp = ShellFolders::GetTemp();
    if (temp.size() >= kMaxPathChars || !IsDirectory(temp))
        return {};
    EnsureTrailingBackslash(temp);
    return temp;
}

std::wstring GetLocalAppDataDir()
{
    std::wstring folder = ShellFolders::GetPath(CSIDL_LOCAL_APPDATA);
    EnsureTrailingBackslash(folder);
    return folder;
}

bool GetSystemDir(std::wstring& folder)
{
    const char* over = std::getenv("VNSM_SYSTEM_DIR");
    // An empty variable counts as unset. The folder text is filled in even when the result is
    // false.
    folder = Utf8ToWide(over && *over ? over : "/usr/lib");
    EnsureTrailingBackslash(folder);
    return IsDirectory(folder);
}

bool GetCurrentDir(std::wstring& folder)
{
    folder.clear();
    std::vector<char> buf(4096);
    if (!getcwd(buf.data(), buf.size()))
        return false;
    folder = Utf8ToWide(buf.data());
    EnsureTrailingBackslash(folder);
    return true;
}
