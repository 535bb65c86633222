#pragma once
// Whole folders and volumes: creating every level of a path, emptying and deleting folders,
// probing whether a folder takes new files, and the space of the volume that holds a path.
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

// 0 when the path is or becomes a directory, 22 for a null path, -1 when a level cannot be made.
int MakeDirs(const wchar_t* path);
int MakeDirsAnsi(const char* path);
// 0 when the path exists or could be created with all its levels; -1 otherwise.
int CreateDirectoryTree(const std::wstring& path);
// 0 when the path exists or its folder could be created; -1 otherwise.
int CreateParentFolder(const std::wstring& path);

// Deletes what a folder holds, or the entries a pattern such as /logs/*.log matches (a target
// holding "*." or ".*" is a pattern). Folders are emptied; with `subFolders` equal to 1 they are
// removed too, never the target folder itself. Links are removed as links and never followed,
// and a target folder that is a link is left alone. Always 1.
int DeleteFolderContents(const std::wstring& target, int subFolders);
// The contents, then the folder itself; true when both went.
bool DeleteFolder(const std::wstring& folder, int subFolders);
// True when a probe file could be created in the folder and removed again.
bool IsDirectoryWritable(const std::wstring& folder);

// The space of the volume holding the path (or, for a path not made yet, its nearest existing
// folder). False with an "Err:" text for an empty path or a volume that cannot be read.
bool GetDiskSpace(const std::wstring& path, uint64_t& freeBytes, uint64_t& totalBytes, std::wstring& error);
// True when the free bytes are at least needed + reserve (the sum does not wrap).
bool HasFreeSpace(const std::wstring& path, uint64_t needed, uint64_t reserve);
bool GetDiskFreeRatio(const std::wstring& path, float& ratio, std::wstring& error);
// The root of the drive with the most whole MiB free to the caller, skipping drives of the
// excluded type; with `probe` equal to 1 only a drive that takes a temporary file counts.
std::wstring FindDriveWithMostSpace(int probe, UINT excludedType);
