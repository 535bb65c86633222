/*
 * Converts bytes to spaced, upper-case hexadecimal text and back, so that tests can write and
 * print byte sequences readably.
 */
#pragma once
// Bytes written as "0C 00 01" in expectations and failure messages.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace vnsm_test
{

inline std::string ToHex(const std::uint8_t* data, std::size_t count)
{
    std::string out;
    // Room for a space, two digits and the terminating null.
    char byte[4];
    for (std::size_t i = 0; i < count; ++i)
    {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
        out += byte;
    }
    return out;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

inline std::vector<std::uint8_t> FromHex(const std::string& text)
{
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    unsigned value = 0;
    // Reading stops at the first text that is not hexadecimal; larger values keep their low eight
    // bits.
    while (in >> std::hex >> value)
        out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

} // namespace vnsm_test
