#pragma once
// Run-time libraries. "X.dll" stands for the shared library "libX.so"; it is looked for in the
// program's own folder first, then by the system's library search. A name with a slash is
// opened as given.
#include "platform/win/Resource.h"

#include <string>

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

using FARPROC = void*;

HMODULE LoadLibraryW(const wchar_t* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

namespace WinLibrary
{
// The shared-library file name that stands for `name` ("render-skia.dll" -> "librender-skia.so").
std::string SharedObjectName(const std::wstring& name);
} // namespace WinLibrary
