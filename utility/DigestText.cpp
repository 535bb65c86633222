/*
 * Computes MD5 digests of buffers, texts and files and turns them into 32 hex digits. FileMd5 and
 * Md5Digest produce the 16 raw bytes, DigestToHex is the one place that formats them, and the
 * remaining functions combine these for narrow or wide text. No state is kept between calls.
 */
#include "utility/DigestText.h"

#include "utility/Md5.h"
#include "utility/TextConv.h"

#include <cstdio>
#include <cstring>

bool DigestToHex(const unsigned char digest[16], char* out, std::size_t outSize, BYTE lower)
{
    if (!out || outSize == 0)
        return false;
    // Clearing first leaves an empty string on the failures below and also supplies the
    // terminator, since the loop writes only out[0] to out[31].
    std::memset(out, 0, outSize);
    if (outSize < 33 || !digest)
        return false;
    // Only the exact value 1 selects lower case; 2 gives capitals like 0.
    const char* digits = lower == 1 ? "0123456789abcdef" : "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i)
    {
        // High half first: byte 0xA7 gives "A7", or "a7" in lower case.
        out[i * 2] = digits[digest[i] >> 4];
        out[i * 2 + 1] = digits[digest[i] & 15];
    }
    return true;
}

bool FileMd5(const std::wstring& path, unsigned char digest[16])
{
    std::FILE* f = std::fopen(WideToUtf8(path).c_str(), "rb");
    if (!f)
        return false;
    MD5_CTX ctx;
    MD5Init(&ctx);
    unsigned char block[1024];
    std::size_t n;
    // fread returns 0 both at the end of the file and on an error, so the loop alone cannot tell
    // them apart; ferror has to be asked before fclose ends the stream.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        MD5Update(&ctx, block, n);
    // A read error (a folder, a failing disk) is no digest of the file.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    unsigned char result[16];
    MD5Final(result, &ctx);
    if (failed)
        return false;
    std::memcpy(digest, result, 16);
    return true;
}

std::string Md5Hex(const void* bytes, std::size_t length, BYTE lower)
{
    unsigned char digest[16];
    // A null buffer counts as empty input, whatever length was passed.
    Md5Digest(static_cast<const unsigned char*>(bytes), bytes ? length : 0, digest);
    char hex[33];
    DigestToHex(digest, hex, sizeof hex, lower);
    return hex;
}

std::string Md5HexOfString(const char* text, BYTE lower)
{
    return Md5Hex(text, text ? std::strlen(text) : 0, lower);
}

std::wstring Md5HexOfWString(const std::wstring& text, BYTE lower)
{
    // Passed as a C string, so hashing stops at the first zero character in the text. Hex digits
    // are ASCII, so widening them one by one is exact.
    const std::string hex = Md5HexOfString(WideToAnsi(text).c_str(), lower);
    return std::wstring(hex.begin(), hex.end());
}

std::wstring FileMd5Hex(const std::wstring& path, BYTE lower)
{
    // Zeroed because FileMd5 leaves the digest alone on failure.
    unsigned char digest[16] = {};
    FileMd5(path, digest);
    char hex[33];
    DigestToHex(digest, hex, sizeof hex, lower);
    return std::wstring(hex, hex + 32);
}

bool IsSameFileMd5(const std::wstring& a, const std::wstring& b)
{
    unsigned char da[16], db[16];
    // The order matters: the arrays are uninitialised and are compared only after both reads
    // succeeded.
    return FileMd5(a, da) && FileMd5(b, db) && std::memcmp(da, db, 16) == 0;
}
