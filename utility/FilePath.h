#pragma once
// Path texts: the program's own file, separators, taking paths apart and putting them together.
// Paths are built with "/", the separator of the system; every function that takes a path apart
// also accepts "\", so paths written the Windows way still split where a user expects.
#include <string>

// Paths handed to the system stay below this length, as the program has always assumed.
constexpr size_t kMaxPathChars = 260;

bool IsPathSeparator(wchar_t c);
// The path as the system takes it: separators made "/", then UTF-8.
std::string ToNativePath(const std::wstring& path);

// The program's own file (from /proc/self/exe) and its folder with a trailing "/".
bool GetModuleFilePath(std::wstring& path);
bool GetModuleDir(std::wstring& folder);

// The last component of the path; with `withoutExtension` equal to 1 also without its extension.
std::wstring GetFileNameFromPath(const std::wstring& path, int withoutExtension);

// Appends "/" when the path is not empty and does not end with "/" or "\".
void AppendSlashIfMissing(std::wstring& path);
// Turn every "\" into the system separator "/" (the names are those the program grew up with).
void ToBackslashes(std::wstring& path);
void NormalizeSlashes(std::wstring& path);
// A non-empty path then ends with exactly the system separator; an empty path stays empty.
void EnsureTrailingBackslash(std::wstring& path);
// A copy with every "\" turned into "/", except a leading "\\" (a network path).
std::wstring ToForwardSlashes(const std::wstring& path);
// Removes one trailing "/" or "\" from the argument and returns a copy of the result.
std::wstring RemoveTrailingSlash(std::wstring& path);
// Separators normalised and one trailing separator removed. Linux paths are case-sensitive,
// so the case is kept: two paths that differ in case name two files.
std::wstring NormalizePathForCompare(const std::wstring& path);
bool IsSamePath(const std::wstring& a, const std::wstring& b);

// The absolute, lexically normal form against the current folder; false only for a null path.
bool GetFullPath(const wchar_t* path, std::wstring& full);
bool GetFullPathNormalized(const wchar_t* path, std::wstring& full);

// Splits the full form of a path. The root "/" stands where a drive would: /a/b/f.txt gives the
// drive "/", the directory "a/b/", the name "f", the extension ".txt", the last directory name "b"
// and the folder "/a/b/". A path that names a directory has no file name. False for an empty path.
bool SplitPath(const std::wstring& path, std::wstring& drive, std::wstring& directory, std::wstring& fileName,
               std::wstring& extension, std::wstring& lastDirName, std::wstring& folder);
// Folder + file name + the new extension (with its dot); empty when the path cannot be split.
std::wstring ChangeExtension(const std::wstring& path, const std::wstring& extension);

// The folder of a file path with a trailing "/"; a directory or "/" comes back (normalised) as it is.
std::wstring GetParentDir(const std::wstring& path);
// The extension with its dot, or empty; empty for a directory or an empty path.
std::wstring GetFileExtension(const std::wstring& path);

// The text after the last "/" (or, without one, the last "\"), one trailing separator ignored;
// false for a path shorter than 2 characters, without separator, or with nothing after it.
bool GetLastPathPart(const std::wstring& path, std::wstring& part);
// The text up to and including that same separator; false in the same cases.
bool GetPathHead(const std::wstring& path, std::wstring& head);

// Decorates the file name of a path with `name`: mode 0 before the stem, 1 after it, 2 both.
// The result is absolute and written with "/"; on failure it holds "PathAppendName->" and the reason.
bool PathAppendName(const std::wstring& path, const std::wstring& name, int mode, std::wstring& result);

// A glob(3)/fnmatch(3) pattern in which only "*" and "?" are wildcards, as on Windows: brackets
// and backslashes belong to the name ("clip[1].mp4").
std::string WildcardToGlob(const std::string& pattern);
// The first existing path that a wildcard pattern (only "*" and "?", given as the system takes
// paths) matches; false when nothing matches.
bool FindFirstWildcardMatch(const std::string& nativePattern, std::string& nativePath);
