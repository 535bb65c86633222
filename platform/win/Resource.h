#pragma once
// The program's own resources. Files are embedded into a program at build time
// (vnsm_embed_resource in cmake/EmbedResource.cmake) and registered under their type and name;
// FindResourceW and friends answer from that registry. Names and types are texts or numbers
// (MAKEINTRESOURCEW); the text "#118" names the number 118, and texts compare without case.
#include "platform/win/WinTypes.h"

#include <cstddef>
#include <string>

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

inline const wchar_t* MAKEINTRESOURCEW(int id)
{
    return reinterpret_cast<const wchar_t*>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(const wchar_t* p)
{
    return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0;
}

// Only the program's own module (null) holds resources.
HRSRC FindResourceW(HMODULE module, const wchar_t* name, const wchar_t* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
BOOL FreeResource(HGLOBAL data);

namespace ResourceRegistry
{
// Adds (or replaces) an entry; the bytes are not copied and must outlive the program.
void Add(const wchar_t* type, const wchar_t* name, const unsigned char* data, size_t size);
// Removes an entry; for tests that register their own.
void Remove(const wchar_t* type, const wchar_t* name);
} // namespace ResourceRegistry
