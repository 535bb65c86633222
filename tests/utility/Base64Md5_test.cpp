/*
 * Checks the MD5 functions and the Base64 class against fixed texts and against each other. The
 * helpers turn digests and decoded bytes into strings, so that the tables can compare them
 * directly. The Base64 cases go from encoding through lenient decoding to the characters that stop
 * it, then on to UTF-8 texts and files. They also follow the error text, which belongs to the
 * object and outlasts a later success.
 */
#include "utility/Base64Ex.h"
#include "utility/Md5.h"

#include "tests/support/ScratchDir.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
std::string Hex(const unsigned char d[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i)
    {
        // High half first: the byte 0xd4 gives "d" (0xd4 >> 4 is 13), then "4" (0xd4 & 15).
        out += digits[d[i] >> 4];
        out += digits[d[i] & 15];
    }
    return out;
}

std::string Md5Of(const std::string& s)
{
    unsigned char d[16];
    Md5Digest(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
    return Hex(d);
}

std::string Decoded(CBase64Ex& b, const std::string& text)
{
    return b.DecodeBytes(text.data(), text.size());
}
} // namespace

TEST(Md5, Rfc1321TestSuite)
{
    struct Case
    {
        std::string input, digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Md5Of(c.input), c.digest) << c.input;
}

TEST(Md5, SplitUpdatesMatchOneUpdate)
{
    // 300 bytes are four full 64-byte MD5 blocks and 44 bytes more, so both whole blocks and a
    // buffered rest are covered.
    std::string input(300, '\0');
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>(i * 31 + 7);
    const std::string whole = Md5Of(input);
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    // Cuts at 63, 64 and 65 end the first update just before, at and just after a block boundary,
    // where buffered bytes must join the next update. Cuts at 0 and 300 make one of the two
    // updates empty.
    for (std::size_t cut : {0, 1, 55, 56, 63, 64, 65, 128, 299, 300})
    {
        MD5_CTX ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, bytes, cut);
        MD5Update(&ctx, bytes + cut, input.size() - cut);
        unsigned char d[16];
        MD5Final(d, &ctx);
        EXPECT_EQ(Hex(d), whole) << cut;
        const MD5_CTX zero{};
        EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0); // the context is wiped
    }
}

TEST(CBase64Ex, EncodesWithPadding)
{
    CBase64Ex b;
    struct Case
    {
        std::string bytes, text;
    };
    // "ab" is 0x61 0x62, in groups of six bits 24, 22 and 8 (the last filled up with zeros), hence
    // "YWI" and one "=". The two byte strings reach the alphabet's last characters, "+" for 62 and
    // "/" for 63; their explicit lengths keep the zero byte inside.
    const Case cases[] = {
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"", ""},
        {std::string("\xFF\xFE\x00\x01", 4), "//4AAQ=="},
        {std::string("\xFB\xEF\xBE", 3), "++++"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(b.EncodeBytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  c.text);
        EXPECT_EQ(Decoded(b, c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(b.Encode(reinterpret_cast<const unsigned char*>("ab"), 2), L"YWI=");
    EXPECT_STREQ(b.GetErrText(), L"");
}

TEST(CBase64Ex, DecodesLeniently)
{
    CBase64Ex b;
    struct Case
    {
        std::string text, bytes;
    };
    // In "Y-==" the Y stands for 24 and the "-" counts as 0, so the bits 011000 00 make the byte
    // 0x60. Line breaks are skipped, also in front of the first group.
    const Case cases[] = {
        {"\nYWJj", "abc"}, {"YWJj\r\nYWJj", "abcabc"},
        {"YQ==", "a"},     {"YWI", "ab"},    // unpadded last group: read as if padded
        {"YQ", "a"},       {"YWJjY", "abc"}, // a lone last character carries no byte
        {"Y-==", "\x60"},                    // outside the alphabet below "z": read as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decoded(b, c.text), c.bytes) << c.text;
    EXPECT_STREQ(b.GetErrText(), L"");
}

TEST(CBase64Ex, CharactersAboveZStopWithAnError)
{
    struct Case
    {
        std::string text;
        const wchar_t* err;
    };
    // The first number in the text is the offending character's code, the second is 123, one past
    // "z". 0xFF is reported as 255, so bytes are taken as unsigned. In the second case the good
    // group before the "{" is given up as well.
    const Case cases[] = {
        {"YW~j", L"Err:DecodeTable 索引越界,126,123"},
        {"YWJj{A==", L"Err:DecodeTable 索引越界,123,123"},
        {"YWJ\xFF", L"Err:DecodeTable 索引越界,255,123"},
        {"Y\x80", L"Err:DecodeTable 索引越界,128,123"},
    };
    for (const auto& c : cases)
    {
        // A new object for each case, because an error text would otherwise carry over from the
        // case before.
        CBase64Ex b;
        EXPECT_EQ(Decoded(b, c.text), "") << c.text;
        EXPECT_STREQ(b.GetErrText(), c.err);
        EXPECT_EQ(Decoded(b, "YQ=="), "a");
        EXPECT_STREQ(b.GetErrText(), c.err); // a success leaves the text as it was
    }
}

TEST(CBase64Ex, TextsRoundTripThroughUtf8)
{
    CBase64Ex b;
    const std::wstring text = L"页面加载失败 https://h/p?q=1";
    const std::wstring encoded = b.EncodeString(text);
    EXPECT_EQ(b.DecodeString(encoded), text);
    // "é" is C3 A9 in UTF-8, in groups of six bits 48, 58 and 36, which are "w", "6" and "k".
    EXPECT_EQ(b.EncodeString(L"é"), L"w6k=");
    const std::string e = "w6k=";
    EXPECT_EQ(b.Decode(e.data(), e.size()), L"é");
}

TEST(CBase64Ex, Files)
{
    ScratchDir dir;
    // With each of the 256 byte values in the file, a newline translation or a stop at a zero byte
    // would show.
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    const std::wstring path = dir.File("bytes.bin");
    CBase64Ex b;
    const std::wstring encoded = b.Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(b.DecodeToFile(encoded, path));
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    EXPECT_EQ(b.EncodeFile(path), encoded);

    // Empty text returns false without creating a file and without setting an error, so the return
    // value alone doesn't tell a failure from having nothing to write.
    EXPECT_FALSE(b.DecodeToFile(L"", dir.File("nothing")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "nothing"));
    EXPECT_STREQ(b.GetErrText(), L"");

    const std::wstring missing = dir.File("missing");
    EXPECT_EQ(b.EncodeFile(missing), L"");
    EXPECT_EQ(std::wstring(b.GetErrText()), L"Err:FileRead," + missing);
    // An existing file of size zero fails with a different text from a missing one: its size is
    // the complaint, not the reading.
    std::ofstream(WideToUtf8(dir.File("empty"))).close();
    EXPECT_EQ(b.EncodeFile(dir.File("empty")), L"");
    EXPECT_EQ(std::wstring(b.GetErrText()), L"Err:FileGetSize," + dir.File("empty"));
    // The parent folders don't exist and are not created by the decoder, so the write fails.
    const std::wstring blocked = dir.File("no/such/dir");
    EXPECT_FALSE(b.DecodeToFile(L"YWJj", blocked));
    EXPECT_EQ(std::wstring(b.GetErrText()), L"Err:FileUpdate," + blocked);
}
