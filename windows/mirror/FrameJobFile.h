#pragma once
// The output file of a recording or screenshot job: its folder, its reserved name, and what a
// failed start leaves behind.
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

// Where a job's file goes.
struct FrameOutputPath
{
    std::wstring path;    // empty when no name could be reserved
    bool badDir = false;  // the output folder could not be made; the file is on the desktop
};

// Folder `outdir` (made along its path), else the product folder on the desktop (made too), then
// prefix + stamp + "." + extension, or "(1)", "(2)" ... before the extension, 10 tries; the
// chosen name is reserved by an empty file.
FrameOutputPath MakeFrameOutputPath(const std::wstring& outdir, const std::wstring& prefix,
                                    const std::wstring& stamp, const std::wstring& extension);

// A start that failed leaves no file: its reserved name is taken away again.
void RemoveReservedFile(const std::wstring& path);

// The local time as output names carry it ("%Y%m%d_%H%M%S").
std::wstring OutputTimeStamp();
// Elapsed whole seconds as the record buttons show them ("01:02:03", "100:00:00").
std::wstring RecordClockText(std::int64_t seconds);
// Shows the file in the desktop's file manager (its folder opens).
void ShowFileInFolder(HWND owner, const std::wstring& path);
