#pragma once
// Kernel-object handles. A HANDLE names an object of our own (a pipe end, a named-pipe server,
// ...) kept in a process-wide table, so a stale or doubly closed handle fails cleanly instead of
// touching a descriptor number the system has since given to something else.
#include "platform/win/WinTypes.h"

#include <memory>

using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

struct SECURITY_ATTRIBUTES
{
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

namespace WinHandle
{
// One kernel object behind a handle. The object lives until its handle is closed and no call on
// it is still running.
class Object
{
public:
    virtual ~Object() = default;
    // The descriptor a child process gets when the handle is one of its standard handles;
    // -1 when the object cannot serve as one.
    virtual int StdFd() { return -1; }
    // Byte-stream operations; the defaults fail as the call would on an unsuitable handle.
    virtual bool Read(void* buffer, DWORD size, DWORD* done);
    virtual bool Write(const void* data, DWORD size, DWORD* done);
    // Copies up to `size` waiting bytes without taking them; `available` gets all that wait.
    virtual bool Peek(void* buffer, DWORD size, DWORD* done, DWORD* available);
};

// Enters an object in the table; the result is never null or INVALID_HANDLE_VALUE.
HANDLE Register(std::shared_ptr<Object> object);
// The object behind a handle, or null for a null, invalid or closed handle.
std::shared_ptr<Object> Lookup(HANDLE handle);
} // namespace WinHandle

BOOL CloseHandle(HANDLE handle);
BOOL ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE handle, const void* data, DWORD size, DWORD* written, void* overlapped);
BOOL PeekNamedPipe(HANDLE handle, void* buffer, DWORD size, DWORD* read, DWORD* totalAvailable,
                   DWORD* leftThisMessage);
