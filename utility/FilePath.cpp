/*
 * Splits, joins, normalizes and compares paths held as wide strings, accepting both separators and
 * converting to UTF-8 for the file system. Many functions are pure text work, but SplitPath,
 * GetParentDir and GetFileExtension ask through IsDir whether the path is an existing folder, so
 * their answer can change with the disk. GetFullPath underlies SplitPath and thereby
 * ChangeExtension, and it makes relative paths depend on the current directory. Functions with an
 * output string clear it first, so old content does not survive a failure.
 */
#include "utility/FilePath.h"

#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "utility/TextHelpers.h"

#include <climits>
#include <filesystem>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as none.
bool IsDir(const std::wstring& path)
{
    struct stat st;
    return !path.empty() && stat(ToNativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

size_t LastSeparator(const std::wstring& path)
{
    return path.find_last_of(L"/\\");
}
} // namespace

bool IsPathSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

std::string ToNativePath(const std::wstring& path)
{
    std::wstring p = path;
    NormalizeSlashes(p);
    return WideToUtf8(p);
}

bool GetModuleFilePath(std::wstring& path)
{
    path.clear();
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // readlink cuts a long target silently and adds no terminator. A result that fills the room
    // given may be cut and is refused; otherwise n sets the length.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size() - 1)
        return false;
    path = Utf8ToWide(std::string(buf.data(), static_cast<size_t>(n)));
    return !path.empty();
}

bool GetModuleDir(std::wstring& folder)
{
    folder.clear();
    std::wstring path;
    if (!GetModuleFilePath(path))
        return false;
    const size_t pos = LastSeparator(path);
    if (pos == std::wstring::npos)
        return false;
    // The separator is kept, so a file name can be appended directly.
    folder = path.substr(0, pos + 1);
    return true;
}

std::wstring GetFileNameFromPath(const std::wstring& path, int withoutExtension)
{
    // The last component; a trailing separator belongs to it, as with a folder path.
    size_t end = path.size();
    if (end > 1 && IsPathSeparator(path[end - 1]))
        --end;
    // The search starts before a trailing separator: "/a/b/" gives "b/". For an empty path, end -
    // 1 would wrap around, hence the 0.
    const size_t pos = path.find_last_of(L"/\\", end == 0 ? 0 : end - 1);
    std::wstring name = pos == std::wstring::npos ? path : path.substr(pos + 1);
    if (withoutExtension == 1)
    {
        const size_t dot = name.rfind(L'.');
        // A dot followed by a separator belongs to a folder name and stays: "/a/b.c/" gives "b.c/"
        // even without extension.
        if (dot != std::wstring::npos && name.find_first_of(L"/\\", dot) == std::wstring::npos)
            name.erase(dot);
    }
    return name;
}

void AppendSlashIfMissing(std::wstring& path)
{
    if (!path.empty() && !IsPathSeparator(path.back()))
        path += L'/';
}

// Whatever the name says, this writes '/' in place of each '\'. NormalizeSlashes and
// EnsureTrailingBackslash rely on that, so the latter ends a non-empty path in '/'.
void ToBackslashes(std::wstring& path)
{
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
}

void NormalizeSlashes(std::wstring& path)
{
    ToBackslashes(path);
}

void EnsureTrailingBackslash(std::wstring& path)
{
    AppendSlashIfMissing(path);
    ToBackslashes(path);
}

std::wstring ToForwardSlashes(const std::wstring& path)
{
    std::wstring out = path;
    // A leading "\\" of a network path is kept: "\\srv\x" becomes "\\srv/x".
    const size_t start = out.rfind(L"\\\\", 0) == 0 ? 2 : 0;
    for (size_t i = start; i < out.size(); ++i)
        if (out[i] == L'\\')
            out[i] = L'/';
    return out;
}

// Changes the argument itself as well as returning it, and removes one separator at most.
std::wstring RemoveTrailingSlash(std::wstring& path)
{
    if (!path.empty() && IsPathSeparator(path.back()))
        path.pop_back();
    return path;
}

std::wstring NormalizePathForCompare(const std::wstring& path)
{
    std::wstring p = path;
    NormalizeSlashes(p);
    return RemoveTrailingSlash(p);
}

// Compares text only, case-sensitively: "a\b\" equals "a/b", but "." and ".." are not resolved and
// links are not followed. A path that normalizes to nothing equals no other.
bool IsSamePath(const std::wstring& a, const std::wstring& b)
{
    const std::wstring na = NormalizePathForCompare(a);
    const std::wstring nb = NormalizePathForCompare(b);
    return !na.empty() && !nb.empty() && na == nb;
}

// False only for a null pointer. An empty input, a failed lookup or a result of kMaxPathChars or
// more returns true with full left empty, so callers have to test full as well.
bool GetFullPath(const wchar_t* path, std::wstring& full)
{
    full.clear();
    if (!path)
        return false;
    std::wstring p = path;
    if (p.empty())
        return true;
    NormalizeSlashes(p);
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(WideToUtf8(p)), ec);
    if (ec)
        return true;
    // Resolves "." and ".." by text alone: "/a/./b/../c" becomes "/a/c", without looking at links.
    std::wstring out = Utf8ToWide(abs.lexically_normal().string());
    if (out.size() < kMaxPathChars)
        full = out;
    return true;
}

bool GetFullPathNormalized(const wchar_t* path, std::wstring& full)
{
    const bool ok = GetFullPath(path, full);
    NormalizeSlashes(full);
    return ok;
}

// "/a/b/c.txt" gives drive "/", directory "a/b/", fileName "c", extension ".txt", lastDirName "b"
// and folder "/a/b/". The folder is always drive plus directory.
bool SplitPath(const std::wstring& path, std::wstring& drive, std::wstring& directory, std::wstring& fileName,
               std::wstring& extension, std::wstring& lastDirName, std::wstring& folder)
{
    drive.clear();
    directory.clear();
    fileName.clear();
    extension.clear();
    lastDirName.clear();
    folder.clear();
    std::wstring full;
    if (!GetFullPathNormalized(path.c_str(), full) || full.empty() || full.size() >= kMaxPathChars)
        return false;
    // An existing folder gets a final slash, so its whole path goes into directory and both
    // fileName and extension stay empty.
    if (IsDir(full))
        AppendSlashIfMissing(full);
    const size_t slash = full.rfind(L'/');
    if (slash == std::wstring::npos)
        return false;
    const std::wstring name = full.substr(slash + 1);
    // The last dot splits the name, even when it comes first: ".rc" has an empty fileName and the
    // extension ".rc".
    const size_t dot = name.rfind(L'.');
    fileName = dot == std::wstring::npos ? name : name.substr(0, dot);
    extension = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    drive = L"/";
    directory = full.substr(0, slash + 1);
    const size_t start = directory.find_first_not_of(L'/');
    directory = start == std::wstring::npos ? std::wstring() : directory.substr(start);
    if (!directory.empty())
    {
        std::vector<std::wstring> items;
        SplitText(directory, L"/", 1, items);
        for (const std::wstring& item : items)
            if (!item.empty())
                lastDirName = item;
    }
    folder = drive + directory;
    return true;
}

// The extension is appended as given, so it needs its own dot: "/a/b.txt" with ".md" gives
// "/a/b.md". The result is an absolute path, or empty when SplitPath fails.
std::wstring ChangeExtension(const std::wstring& path, const std::wstring& extension)
{
    std::wstring drive, dir, name, ext, last, folder;
    if (!SplitPath(path, drive, dir, name, ext, last, folder))
        return {};
    return folder + name + extension;
}

std::wstring GetParentDir(const std::wstring& path)
{
    std::wstring p = path;
    NormalizeSlashes(p);
    if (p.empty())
        return {};
    // An existing folder is returned as it is, not its parent; otherwise "/a/b.txt" gives "/a/".
    if (p == L"/" || IsDir(p))
        return p;
    const size_t pos = p.rfind(L'/');
    if (pos == std::wstring::npos)
        return {};
    return p.substr(0, pos + 1);
}

std::wstring GetFileExtension(const std::wstring& path)
{
    if (path.empty() || IsDir(path))
        return {};
    const size_t dot = path.rfind(L'.');
    const size_t sep = LastSeparator(path);
    // A dot before the last separator is part of a folder name: "/a.b/c" has no extension, while
    // "/a/c.tar.gz" has ".gz".
    if (dot == std::wstring::npos || (sep != std::wstring::npos && dot < sep))
        return {};
    return path.substr(dot);
}

namespace
{
// The separator that GetLastPathPart and GetPathHead split at; npos when there is none.
size_t PartSeparator(const std::wstring& path, size_t& end)
{
    // end excludes one trailing separator: for "/a/b/" it is 4 and the split is at 2, giving part
    // "b" and head "/a/".
    end = path.size();
    if (path.size() < 2)
        return std::wstring::npos;
    if (IsPathSeparator(path[end - 1]))
        --end;
    const std::wstring body = path.substr(0, end);
    size_t pos = body.rfind(L'/');
    // '\' is considered only when the path has no '/', so "a/b\c" splits after "a" and its last
    // part is "b\c".
    if (pos == std::wstring::npos)
        pos = body.rfind(L'\\');
    if (pos == std::wstring::npos || pos + 1 >= end)
        return std::wstring::npos;
    return pos;
}
} // namespace

bool GetLastPathPart(const std::wstring& path, std::wstring& part)
{
    part.clear();
    size_t end = 0;
    const size_t pos = PartSeparator(path, end);
    if (pos == std::wstring::npos)
        return false;
    part = path.substr(pos + 1, end - pos - 1);
    return true;
}

bool GetPathHead(const std::wstring& path, std::wstring& head)
{
    head.clear();
    size_t end = 0;
    const size_t pos = PartSeparator(path, end);
    if (pos == std::wstring::npos)
        return false;
    head = path.substr(0, pos + 1);
    return true;
}

// Puts name before the stem (mode 0), after it (1) or on both sides (2), keeping folder and
// extension: "/a/b.txt" with "x" and mode 2 gives "/a/xbx.txt". On false, result holds the error
// text, not a path, so check the return value before using it.
bool PathAppendName(const std::wstring& path, const std::wstring& name, int mode, std::wstring& result)
{
    result.clear();
    try
    {
        if (mode < 0 || mode > 2)
            throw std::runtime_error(WideToUtf8(StrFormat(L"未知路径操作类型,%d", mode))); // never shown: an exception's
        std::wstring p = path;
        // A path ending in a separator has an empty stem, so the ending goes first and a folder's
        // own name is changed.
        while (!p.empty() && p.back() == L'\\')
            p.pop_back();
        while (!p.empty() && p.back() == L'/')
            p.pop_back();
        NormalizeSlashes(p);
        // This form of absolute throws on failure, which the catch below turns into false.
        const fs::path abs = fs::absolute(fs::path(WideToUtf8(p))).lexically_normal();
        const std::wstring stem = Utf8ToWide(abs.stem().string());
        std::wstring newStem;
        if (mode == 0)
            newStem = name + stem;
        else if (mode == 1)
            newStem = stem + name;
        else
            newStem = name + stem + name;
        fs::path out = abs.parent_path() / fs::path(WideToUtf8(newStem));
        result = Utf8ToWide(out.generic_string()) + Utf8ToWide(abs.extension().string());
        return true;
    }
    catch (const std::exception& e)
    {
        result = L"PathAppendName->" + ExceptionTextUtf8(e);
        return false;
    }
}

// Leaves only '*' and '?' as wildcards by escaping what glob would read as a character set or an
// escape: "a[1]*" becomes "a\[1\]*" and matches the literal brackets.
std::string WildcardToGlob(const std::string& pattern)
{
    std::string out;
    out.reserve(pattern.size());
    for (const char c : pattern)
    {
        if (c == '[' || c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

bool FindFirstWildcardMatch(const std::string& nativePattern, std::string& nativePath)
{
    glob_t g{};
    // Without flags glob honours the backslash escapes and sorts its matches, so the first is the
    // lowest in collation order rather than the first in the directory.
    const bool found = glob(WildcardToGlob(nativePattern).c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0;
    // Copied before globfree releases the list. Without a match nativePath keeps its old value.
    if (found)
        nativePath = g.gl_pathv[0];
    globfree(&g);
    return found;
}
