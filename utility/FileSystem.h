#pragma once
// Tests, sizes and whole-file reads and writes on the real file system, the shell's copy, move
// and delete, and the system's folders. Sharing rules of the Windows opens are kept with
// advisory locks (flock): they keep out other users of the same rules, not every process.
#include <cstdint>
#include <string>

bool FileExists(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
// True for a regular file (links followed); false for folders, devices, pipes and sockets.
bool IsPlainFile(const std::wstring& path);
// True when nobody may write the file: no write bit in its mode.
bool IsReadOnlyFile(const std::wstring& path);
// True when the file opens with nobody else holding it (an exclusive, non-blocking flock).
bool CanOpenForRead(const std::wstring& path);
bool CanOpenForReadWrite(const std::wstring& path);
// -1 for a null path, a missing path, a folder or a file that cannot be opened; else the size.
int64_t GetFileLength(const wchar_t* path);

// The whole file decoded as UTF-16LE (surrogate pairs joined; a lone trailing byte is the low
// byte of a last unit). False with an empty text when the file cannot be read.
bool ReadFileAsWide(const std::wstring& path, std::wstring& text);
// The whole file decoded from the Chinese simplified code page (GBK), line ends kept.
bool ReadTextFile(const std::wstring& path, std::wstring& text);
// Like ReadTextFile, with the text copied as UTF-16LE (no terminator) into the caller's buffer.
// False when the file is not smaller than the buffer or the text does not fit.
bool ReadTextFileToBuffer(const std::wstring& path, void* buffer, uint64_t bufferSize);
// Creates or truncates the file and writes all bytes; false for an empty path or no bytes.
bool WriteWholeFile(const std::wstring& path, const void* bytes, size_t count);

// The shell's copy, move and delete: no questions, an existing file is replaced, a target that is
// an existing folder receives the source inside it, missing target folders are created. With the
// rename flag equal to 1 a clash keeps both: the newcomer is named "name (2).ext", "(3)", ...
// Links are copied and deleted as links, never followed.
bool CopyFileOp(const std::wstring& source, const std::wstring& target, int rename);
bool MoveFileOp(const std::wstring& source, const std::wstring& target, int rename);
// Deletes a file or a whole folder for good. Refuses an empty path and the root folder.
bool DeleteFileOp(const std::wstring& path);

// The temporary folder with a trailing "/"; empty when it does not exist.
std::wstring GetSystemTempPath();
// The local application-data folder with a trailing "/"; empty when unknown.
std::wstring GetLocalAppDataDir();
// The folder of the system's libraries (VNSM_SYSTEM_DIR, else /usr/lib) with a trailing "/".
bool GetSystemDir(std::wstring& folder);
bool GetCurrentDir(std::wstring& folder);
