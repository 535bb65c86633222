#pragma once
// The registry functions under their Windows names, over one file per hive under the platform
// root (registry/<hive name>.json). Every call reads the hive afresh under a shared lock and every
// change is made under an exclusive lock and renamed into place, so the program and the setup
// agent can use the registry at the same time.
//
// Differences that callers see:
// - String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are passed as arrays of wchar_t, and
//   their sizes count sizeof(wchar_t) bytes per character, so a size always matches the caller's
//   memory. The files keep them as UTF-16LE, as the system would.
// - The machine-wide hives (everything but HKEY_CURRENT_USER) can be changed only by an
//   administrator: the superuser, or whatever VNSM_REGISTRY_ADMIN says ("1" or "0") when it is
//   set. Others get ERROR_ACCESS_DENIED when they ask for write access there.
// - A hive file that cannot be read as a hive gives ERROR_BADDB and is left as it is.
// - With KEY_WOW64_32KEY, paths under HKEY_LOCAL_MACHINE\SOFTWARE lead to SOFTWARE\WOW6432Node,
//   as for a 32-bit program on 64-bit Windows; the 64-bit view is the plain path.
#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_KEY_HAS_CHILDREN = 1020;

// `key` is a predefined root or an open key; an empty or null path opens the same key again.
LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result);
// Opens the key, creating it and the keys above it when missing. The class and security
// arguments are accepted and not used.
LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* keyClass, DWORD options,
                        REGSAM access, void* security, HKEY* result, DWORD* disposition);
LSTATUS RegCloseKey(HKEY key);
// With a null `data` only the type and size are given; a buffer smaller than the value gives
// ERROR_MORE_DATA and the needed size. A null or empty name is the key's default value.
LSTATUS RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);
LSTATUS RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
LSTATUS RegDeleteValueW(HKEY key, const wchar_t* valueName);
// Deletes a sub-key that has neither values nor sub-keys of its own (ERROR_KEY_HAS_CHILDREN).
LSTATUS SHDeleteEmptyKeyW(HKEY key, const wchar_t* subKey);
// Deletes a sub-key with everything below it.
LSTATUS SHDeleteKeyW(HKEY key, const wchar_t* subKey);
