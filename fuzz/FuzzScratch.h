#pragma once
// A private folder for the targets that read files: made once per process, removed at exit.
#include <string>

namespace FuzzScratch
{
// The folder's path, without a trailing slash.
const std::string& Dir();
// Replaces the file at Dir()/name with the bytes.
void WriteFile(const std::string& name, const void* data, std::size_t size);
} // namespace FuzzScratch
