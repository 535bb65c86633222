#pragma once
// Whole files into memory, refusing anything that is no regular file: a folder fails the read
// (where a stream would throw), a pipe or a device never blocks or fills memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RegularFile
{
// False (out emptied) when the path names no regular file, the file holds more than maxBytes,
// or a read fails.
bool Read(const std::string& path, std::vector<unsigned char>& out, size_t maxBytes = SIZE_MAX);
} // namespace RegularFile
