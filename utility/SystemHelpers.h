#pragma once
// What the program asks the system about itself: version numbers of files and of the system.
#include <cstdint>
#include <string>

// A file's version: major, minor, build, revision; all 0 when the file carries none.
struct FileVersion
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t revision = 0;
};

// Linux files carry no version resource; a shared library carries its version in its real name
// (libfoo.so.1.2.3 after its links are followed), and that is what is read.
FileVersion GetFileVersion(const std::wstring& path);
// Reads the numbers after ".so." of a library file name; false when there are none.
bool ParseLibraryVersion(const std::string& fileName, FileVersion& version);
