#pragma once
// The MD5 message digest (RFC 1321), computed incrementally over a context.
#include <cstddef>
#include <cstdint>

struct MD5_CTX
{
    std::uint32_t state[4];
    std::uint32_t count[2]; // number of input bits, low word first
    unsigned char buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, std::size_t length);
// Pads, writes the 16-byte digest and zeroes the context.
void MD5Final(unsigned char digest[16], MD5_CTX* context);
void Md5Digest(const unsigned char* input, std::size_t length, unsigned char digest[16]);
