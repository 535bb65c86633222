#pragma once
// Blocking TCP on 127.0.0.1 for the targets that play a phone against a library's socket.
#include <cstddef>
#include <cstdint>

namespace FuzzLoopback
{
// A connected socket, or -1.
int Connect(int port);
// A listening socket on a free port (written to `port`), or -1.
int Listen(int& port);
// The accepted socket, or -1.
int Accept(int listener);
bool SendAll(int fd, const void* data, std::size_t size);
bool RecvAll(int fd, void* data, std::size_t size);
// One record: 4-byte big-endian length, then the type byte and the payload. `lengthCountsType`
// tells whether the length includes the type byte (AirPlay) or not (QuickTime).
bool SendRecord(int fd, std::uint8_t type, const void* payload, std::size_t size, bool lengthCountsType);
// Reads and drops until the peer has closed its end (or reset it).
void WaitClosed(int fd);
void Close(int& fd);
} // namespace FuzzLoopback
