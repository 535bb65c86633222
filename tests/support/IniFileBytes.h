#pragma once
// Raw bytes of INI files for tests: UTF-16LE with its mark built by hand (independent of the
// code under test), and whole-file reads and writes.
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace vnsm_test
{

// The byte-order mark FF FE followed by the text in UTF-16LE (surrogate pairs above U+FFFF).
inline std::string Utf16LeWithBom(const std::wstring& text)
{
    std::string out = "\xFF\xFE";
    auto unit = [&out](unsigned u)
    {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (wchar_t wc : text)
    {
        auto c = static_cast<unsigned>(wc);
        if (c >= 0x10000)
        {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        }
        else
            unit(c);
    }
    return out;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace vnsm_test
