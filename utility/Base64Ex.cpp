/*
 * Turns bytes into Base64 text and back by bit shifts, three bytes to four characters. The
 * encoders all end in EncodeBytes and the decoders in DecodeBytes; the wide-text and file variants
 * only convert, load or store around them. Encoding reads the alphabet directly, while decoding
 * uses a reverse table built once at startup. The error text is the only state an object keeps
 * between calls.
 */
#include "utility/Base64Ex.h"

#include "utility/FileReadWriteBytes.h"
#include "utility/TextConv.h"

#include <algorithm>

namespace
{
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kTableSize = 123; // one entry for every code up to "z"

// Reverse of the alphabet: the entry for 'T' holds 19. Codes outside the alphabet keep 0, the same
// value as 'A', so a lookup cannot tell them apart.
struct DecodeTable
{
    unsigned char value[kTableSize] = {};
    DecodeTable()
    {
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};
const DecodeTable g_table;
} // namespace

CBase64Ex::CBase64Ex() : m_errText(260) {}

CBase64Ex::~CBase64Ex() = default;

std::string CBase64Ex::EncodeBytes(const unsigned char* bytes, std::size_t length)
{
    std::string out;
    if (!bytes)
        return out;
    // Exact output size with padding: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((length + 2) / 3 * 4);
    std::size_t i = 0;
    // The test adds to i because length - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < length; i += 3)
    {
        // Regroups 24 bits as four times 6: 77, 97, 110 ("Man") become 19, 22, 5, 46, which is
        // "TWFu".
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[(b0 & 3) << 4 | b1 >> 4];
        out += kAlphabet[(b1 & 15) << 2 | b2 >> 6];
        out += kAlphabet[b2 & 63];
    }
    if (length - i == 1)
    {
        const unsigned b0 = bytes[i];
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[(b0 & 3) << 4];
        out += "==";
    }
    else if (length - i == 2)
    {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[(b0 & 3) << 4 | b1 >> 4];
        out += kAlphabet[(b1 & 15) << 2];
        out += '=';
    }
    return out;
}

std::wstring CBase64Ex::Encode(const unsigned char* bytes, std::size_t length)
{
    // The output is pure ASCII, so widening each char by itself is exact.
    const std::string ascii = EncodeBytes(bytes, length);
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring CBase64Ex::EncodeString(const std::wstring& text)
{
    const std::string utf8 = WideToUtf8(text);
    return Encode(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

std::wstring CBase64Ex::EncodeFile(const std::wstring& path)
{
    CFileReadWriteBytes file;
    const unsigned char* data = file.ReadAll(path);
    if (!data)
    {
        m_errText.Format(L"Err:FileRead,%s", path);
        return {};
    }
    if (file.GetSize() == 0)
    {
        m_errText.Format(L"Err:FileGetSize,%s", path);
        return {};
    }
    return Encode(data, static_cast<std::size_t>(file.GetSize()));
}

std::string CBase64Ex::DecodeBytes(const char* text, std::size_t length)
{
    std::string out;
    if (!text)
        return out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0, p = 0;
    while (i < length && p < length)
    {
        if (s[p] == '\r' || s[p] == '\n')
        {
            ++i;
            ++p;
            continue;
        }
        // The group's characters, as far as the input goes.
        const std::size_t have = std::min<std::size_t>(4, length - p);
        for (std::size_t k = 0; k < have; ++k)
        {
            // The whole group is checked before its first lookup, since such a code would read
            // past the table; groups already decoded are dropped too.
            if (s[p + k] >= kTableSize)
            {
                m_errText.Format(L"Err:DecodeTable 索引越界,%d,%d", static_cast<int>(s[p + k]), kTableSize); // never shown: the caller's record
                return {};
            }
        }
        if (have < 2)
            break; // a single character carries no whole byte
        const unsigned char c0 = s[p], c1 = s[p + 1];
        // A missing third or fourth character acts as '=', so "TWE" decodes like "TWE=" to the two
        // bytes "Ma".
        const unsigned char c2 = have > 2 ? s[p + 2] : '=';
        const unsigned char c3 = have > 3 ? s[p + 3] : '=';
        unsigned v = unsigned(g_table.value[c0]) << 18 | unsigned(g_table.value[c1]) << 12;
        out += static_cast<char>((v >> 16) & 255);
        std::size_t used = 2;
        if (c2 != '=')
        {
            v |= unsigned(g_table.value[c2]) << 6;
            out += static_cast<char>((v >> 8) & 255);
            used = 3;
            if (c3 != '=')
            {
                v |= g_table.value[c3];
                out += static_cast<char>(v & 255);
                used = 4;
            }
        }
        p += used;
        i += 4;
    }
    return out;
}

std::wstring CBase64Ex::Decode(const char* text, std::size_t length)
{
    return Utf8ToWide(DecodeBytes(text, length));
}

std::wstring CBase64Ex::DecodeString(const std::wstring& text)
{
    const std::string utf8 = WideToUtf8(text);
    return Decode(utf8.data(), utf8.size());
}

bool CBase64Ex::DecodeToFile(const std::wstring& text, const std::wstring& path)
{
    const std::string utf8 = WideToUtf8(text);
    const std::string bytes = DecodeBytes(utf8.data(), utf8.size());
    // When nothing was decoded the file is not touched, so an existing one keeps its content.
    if (bytes.empty())
        return false;
    CFileReadWriteBytes file;
    if (!file.Write(path, bytes, false))
    {
        m_errText.Format(L"Err:FileUpdate,%s", path);
        return false;
    }
    return true;
}
