#pragma once
// Named pipes over Unix stream sockets in the abstract namespace: the pipe "\\.\pipe\<name>" is
// the socket "vnsm-pipe-<uid>-<name>" (VNSM_PIPE_NAMESPACE replaces "vnsm-pipe-<uid>", so
// tests can keep their pipes apart). One client per pipe. The server accepts its client
// lazily: any read, write or peek first takes a client that is waiting; until one has
// connected they fail, as on an unconnected pipe.
#include "platform/win/Handle.h"

#include <string>

constexpr DWORD PIPE_ACCESS_INBOUND = 0x00000001;
constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x00000002;
constexpr DWORD PIPE_ACCESS_DUPLEX = 0x00000003;
constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD PIPE_TYPE_BYTE = 0x00000000;
constexpr DWORD PIPE_READMODE_BYTE = 0x00000000;
constexpr DWORD PIPE_WAIT = 0x00000000;
constexpr DWORD PIPE_REJECT_REMOTE_CLIENTS = 0x00000008;

// The server end. A name that a live server holds cannot be taken a second time
// (INVALID_HANDLE_VALUE), which is what FILE_FLAG_FIRST_PIPE_INSTANCE asks for.
HANDLE CreateNamedPipeW(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                        LPSECURITY_ATTRIBUTES attributes);

namespace WinHandle
{
// Waits up to `milliseconds` until a client is connected to the server end `server`.
bool NamedPipeWaitClient(HANDLE server, DWORD milliseconds);
// The client end of the pipe `name`, or INVALID_HANDLE_VALUE when no server holds it.
HANDLE NamedPipeConnect(const wchar_t* name);
// The abstract socket name (without its leading NUL) that stands for the pipe `name`.
std::string NamedPipeSocketName(const std::wstring& name);
} // namespace WinHandle
