#pragma once
// Small byte, text and path helpers. Paths split at "\" and at "/" (the program's own paths
// use "/", texts from Windows-minded callers "\").
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// Four bytes as a 32-bit value: order -1 reads them little-endian, any other order big-endian.
std::uint32_t BytesToUInt32(const unsigned char* bytes, int order);
// The exact negation of IsUtf8Text: true for pure ASCII, the empty text and ill-formed UTF-8.
bool IsNonUtf8Text(const std::string& text);
// Splits at the first character of `delims` found, then skips the whole delimiter text's
// length. An empty delimiter text gives no items; a text without delimiters gives itself.
std::vector<std::wstring> SplitByDelims(const std::wstring& text, const std::wstring& delims);
// The first of path, then name_convert.ext, name_convert0.ext, ... (convert = 1) or
// name.ext, name0.ext, ... that does not exist yet; the file is created empty so that the
// name is taken. Empty when the file cannot be created.
std::wstring MakeUniqueOutputPath(const std::wstring& path, BYTE convert);
// The size of the first file matching the path (wildcards allowed); 0 when nothing matches.
std::uint64_t GetFileSize64(const std::wstring& pattern);
// "%.2f %s" of the size in B, KB, MB or GB; empty for a negative count.
std::wstring FormatFileSize(std::int64_t bytes);

// The OEM page is UTF-8 here.
std::string WideToOemStr(const std::wstring& text);
std::string WideToUtf8Str(const std::wstring& text);
std::wstring OemToWideStr(const std::string& text);
std::wstring Utf8ToWideStr(const std::string& text);
std::string OemToUtf8Str(const std::string& text);
std::string Utf8ToOemStr(const std::string& text);

// A new array of 4 bytes: the low byte of c and three zeros; free it with delete[].
char* NewCharText(int c);

// The text after the last "." (empty when there is none or it lies in a folder name).
std::string PathExtA(const std::string& path);
// The text before the last separator; the whole text when there is none.
std::string PathFolderA(const std::string& path);
// From the last separator (included) up to the last dot of the name.
std::string PathTitleA(const std::string& path);
// The text after the last "." of the whole path (folders included).
std::wstring PathExtW(const std::wstring& path);
// The file name without its last extension.
std::wstring PathTitleW(const std::wstring& path);
// The path up to and including its last separator; empty when there is none.
std::wstring PathFolderW(const std::wstring& path);

// The decimal text of a process-wide counter that starts at 0 and goes up with every call.
std::wstring NextSerialText();
