#pragma once
// The phone-side server's file as the download tests see it: stand-in bytes of the release's size
// (the real file cannot be fetched here), their checksum as the program and script expect it, and
// what a test reads back of the file a download left.
#include <openssl/sha.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ServerFileBytes
{
constexpr std::size_t kReleaseSize = 71200;

// SHA-256 as lower-case hex, as the release's checksum is written.
inline std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    char two[3];
    for (unsigned char b : digest)
    {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// Bytes that differ from position to position, so a cut or a shifted copy shows.
inline std::string ServerBytes(std::size_t size = kReleaseSize)
{
    std::string bytes(size, '\0');
    unsigned state = 7;
    for (char& c : bytes)
    {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

inline std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void WriteAll(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Tells a file left alone from one written anew with the same bytes.
inline ino_t Inode(const std::filesystem::path& file)
{
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}
} // namespace ServerFileBytes
