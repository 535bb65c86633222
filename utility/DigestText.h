#pragma once
// MD5 digests written as hexadecimal text, of buffers, texts and files.
#include "platform/win/WinTypes.h"

#include <cstddef>
#include <string>

// Clears the buffer, then writes the 32 hex digits ("%02x" with lower = 1, else "%02X") and a
// terminator. False, with the buffer cleared, when it holds fewer than 33 characters.
bool DigestToHex(const unsigned char digest[16], char* out, std::size_t outSize, BYTE lower);
// The MD5 of a file's bytes. False, with the digest untouched, when it cannot be read.
bool FileMd5(const std::wstring& path, unsigned char digest[16]);
std::string Md5Hex(const void* bytes, std::size_t length, BYTE lower);
std::string Md5HexOfString(const char* text, BYTE lower);
// The MD5 of the text's ANSI (UTF-8) bytes.
std::wstring Md5HexOfWString(const std::wstring& text, BYTE lower);
// A file that cannot be read gives the text of 16 zero bytes.
std::wstring FileMd5Hex(const std::wstring& path, BYTE lower);
// True when both files can be read and their digests are equal.
bool IsSameFileMd5(const std::wstring& a, const std::wstring& b);
