#pragma once
// A connected socket pair for the stream targets: the input is written into one end, which is
// then shut, so the reader sees exactly the peer's bytes and then the end of the stream.
#include <cstddef>
#include <cstdint>

namespace FuzzSocket
{
// Inputs longer than this are not taken (the socket buffer must hold a whole input).
constexpr std::size_t kMaxInput = 1 << 16;

struct Pair
{
    int reader = -1;
    int writer = -1;
};

// The reading end holds the bytes and the writing end is already shut; -1s when it failed.
Pair Feed(const std::uint8_t* data, std::size_t size);
void Close(Pair& pair);
} // namespace FuzzSocket
