#pragma once
// Winsock's names over POSIX sockets: a SOCKET is a descriptor.
#include <sys/socket.h>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr int SD_RECEIVE = SHUT_RD;
constexpr int SD_SEND = SHUT_WR;
constexpr int SD_BOTH = SHUT_RDWR;
static_assert(SD_RECEIVE == 0 && SD_SEND == 1 && SD_BOTH == 2);
