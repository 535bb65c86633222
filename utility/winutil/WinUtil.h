#pragma once
// The application's own helpers: where its files go and what they are called, codec ids,
// the receiver id, text conversions and small tests of the system.
// Folders are written with "/" and end with one where a trailing separator is promised; the
// functions that take a path apart accept "\" as well.
#include "platform/win/Guid.h"
#include "platform/win/WinTypes.h"
#include "platform/win/Wlan.h"
#include "utility/SystemHelpers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace WinUtil
{
// ---- Folders ----
std::wstring GetCommonAppDataDir(); // no trailing separator
std::wstring GetAppDataDir();       // common application data + "VNScreenMirroring/"
std::wstring GetConfigIniPath();    // ... + "config.ini"
std::wstring GetTempDir();          // application data + "temp/"
std::wstring GetTempFolder();
void EnsureAppDataDir();
void EnsureDir(const std::wstring& path);
// Creates every missing folder along the path; true when the path is then a folder.
bool CreateDirs(const std::wstring& path);
// Deletes the plain files of the temporary folder (creating it when missing); sub-folders stay.
// Call it only once this instance is known to be the only one, or a second start would delete
// the running instance's files.
void ClearTempDir();
std::wstring GetDesktopDir();
std::wstring GetCommonMusicDir();
std::wstring GetCommonVideoDir(); // "/" when it cannot be found
// The folder "Selvarinth Screen Mirroring" under the base (a plain file of that name is passed
// over with "(0)", "(1)", ...), created, with a trailing separator.
std::wstring GetProductOutputDir(const std::wstring& base);

// ---- Output names and the file manager ----
std::wstring GetTimeStampName(); // local time as "%Y%m%d_%H%M%S"
// Reserves a free path folder/name.ext, then name(1).ext, ... (at most `limit` tries) by creating
// the empty file; empty when no name could be reserved.
std::wstring MakeUniqueFilePath(std::wstring folder, std::wstring name, std::wstring extension,
                                unsigned limit);
void OpenFolderSelect(HWND owner, const std::wstring& path);
// Opens a folder, or tells the user that it does not exist.
void OpenFolder(HWND owner, const std::wstring& path);

// ---- Files and path texts ----
std::wstring GetParentDir(const std::wstring& path); // up to and including the last separator
std::wstring GetFileTitle(const std::wstring& path);
std::wstring GetExtension(const std::wstring& text); // after the last dot
std::wstring GetFileExt(const std::wstring& path);   // after the last dot of the whole path
uint64_t GetFileSize(const std::wstring& path);      // first match of the path (wildcards allowed)
uint64_t GetDiskFreeBytes(const std::wstring& path);
// Replaces the destination with a copy of the source; false when the copy failed.
bool CopyFileOverwrite(const std::wstring& source, const std::wstring& destination);
// Writes a resource of the program to a file; false (and no file) when there is no such resource.
bool SaveResourceToFile(const wchar_t* type, const wchar_t* name, const std::wstring& path);
bool IsValidFileName(const std::wstring& folder, const std::wstring& name);
bool QueryFileVersion(const std::wstring& path, FileVersion& version);

// ---- Time and size texts ----
std::wstring FormatMinSec(int seconds);
std::wstring FormatDuration(int64_t seconds);
std::wstring FormatSizeText(uint64_t bytes);
std::wstring GetTimeText();
uint64_t GetUtcStampNumber(); // YYMMDDhhmmss of the current UTC time

// ---- Media and identity ----
// The FFmpeg codec id of a codec id of the Android capture server; 0 (and one log line) otherwise.
int ScrcpyToAVCodecID(uint32_t codecId);
// Six bytes from the end of the machine code (hex pairs, "-" skipped, 0xFF where it runs out);
// random bytes when the code has 5 characters or fewer.
std::vector<uint8_t> GetDeviceMacId();
std::vector<uint8_t> GetDeviceMacId(const std::wstring& machineCode);
std::string EscapeFilterPath(const std::string& path);
std::wstring GetBoldFontFilterPath();
void FitSize(double& width, double& height);

// ---- Text conversions (the ANSI and OEM pages are UTF-8 here) ----
std::wstring AnsiToUnicode(const std::string& text);
std::wstring Utf8ToUnicode(const std::string& text);
std::wstring Utf8ToUnicodeW(const std::string& text);
std::string UnicodeToUtf8(const std::wstring& text);
std::string UnicodeToUtf8A(const std::wstring& text);
std::wstring AnsiToUnicodeW(const std::string& text);
std::wstring Utf8AToUnicodeW(const std::string& text);
std::string UnicodeToOemA(const std::wstring& text);

// ---- System ----
GUID StringToGuid(const std::string& text);
struct WlanListFree
{
    void operator()(WLAN_AVAILABLE_NETWORK_LIST* list) const { WlanFreeMemory(list); }
};
using WlanNetworkList = std::unique_ptr<WLAN_AVAILABLE_NETWORK_LIST, WlanListFree>;
// The Wi-Fi networks the interface sees; null when the WLAN service cannot answer.
WlanNetworkList GetWlanNetworkList(const GUID& interfaceGuid);
bool IsArm64();
bool IsOnline();
bool IsAdminGroupMember();
// Starts the program again elevated unless it already is; true when the elevated start began.
bool RunAsAdmin();
bool CheckWindowsVersion();
} // namespace WinUtil

// Whether the machine reaches the internet, asked on a thread of its own.
bool IsInternetReachable();
