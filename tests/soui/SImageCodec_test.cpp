/*
 * Sends pictures through the render factory's encoders and decoders and compares the pixels that
 * come back, then feeds it input that is no picture and expects a failure and an empty pointer.
 * The fixture asks for a factory before each test, and the tests load from memory, from files or
 * both. Two pixel orders meet here: the buffers given to Init are premultiplied words with alpha
 * on top and blue lowest, while GetPixel answers with red lowest, so opaque blue is 0xFF0000FF in
 * a buffer and 0xFFFF0000 from GetPixel.
 */
#include "platform/soui/render/SRender.h"
#include "tests/soui/GifMaker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace SOUI;

namespace
{
class ImageCodecTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CreateRenderFactory(&m_factory), S_OK); }
    CAutoRefPtr<IRenderFactory> m_factory;
};
} // namespace

TEST_F(ImageCodecTest, PngRoundTripKeepsEveryPixelHalfAlphaToo)
{
    // Premultiplied pixels of every kind: opaque, half, faint and transparent.
    std::vector<uint32_t> bits;
    // Five alphas by sixteen colour steps make 80 pixels, so the picture is 16 wide and 5 high
    // with one alpha to a row.
    for (uint32_t a : {255u, 128u, 127u, 1u, 0u})
        for (uint32_t c = 0; c < 256; c += 17)
        {
            // Scaled by alpha, so no channel exceeds it: at alpha 128, c = 255 gives r 128, g 0, b
            // 63. PNG stores straight alpha, so the trip divides and multiplies again and has to
            // land on the same bytes.
            const uint32_t r = c * a / 255, g = (255 - c) * a / 255, b = (c / 2) * a / 255;
            bits.push_back(a << 24 | r << 16 | g << 8 | b);
        }
    const int w = 16, h = static_cast<int>(bits.size()) / w;
    CAutoRefPtr<IBitmap> bmp;
    ASSERT_EQ(m_factory->CreateBitmap(&bmp), S_OK);
    ASSERT_EQ(bmp->Init(w, h, bits.data()), S_OK);

    std::vector<BYTE> png;
    ASSERT_EQ(bmp->SaveToMemory(png, ImageFormat::PNG), S_OK);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
    CAutoRefPtr<IBitmap> back;
    ASSERT_EQ(m_factory->LoadBitmapFromMemory(&back, png.data(), png.size()), S_OK);
    ASSERT_EQ(back->Size(), bmp->Size());
    EXPECT_EQ(std::memcmp(back->GetPixelBits(), bmp->GetPixelBits(), bits.size() * 4), 0);

    // The file road gives the same pixels; JPEG keeps them roughly and drops alpha.
    const std::string dir = ::testing::TempDir() + "soui_codec_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const SStringW file = S_CA2W(dir + "/round.png");
    ASSERT_EQ(bmp->Save(file, ImageFormat::PNG), S_OK);
    CAutoRefPtr<IBitmap> fromFile;
    ASSERT_EQ(m_factory->LoadBitmapFromFile(&fromFile, file), S_OK);
    EXPECT_EQ(std::memcmp(fromFile->GetPixelBits(), bmp->GetPixelBits(), bits.size() * 4), 0);

    CAutoRefPtr<IBitmap> grey;
    ASSERT_EQ(m_factory->CreateBitmap(&grey), S_OK);
    // One flat grey loses little to JPEG, so a margin of 3 is enough.
    std::vector<uint32_t> flat(64 * 64, 0xFF808080);
    ASSERT_EQ(grey->Init(64, 64, flat.data()), S_OK);
    std::vector<BYTE> jpeg;
    ASSERT_EQ(grey->SaveToMemory(jpeg, ImageFormat::JPEG), S_OK);
    CAutoRefPtr<IBitmap> jback;
    ASSERT_EQ(m_factory->LoadBitmapFromMemory(&jback, jpeg.data(), jpeg.size()), S_OK);
    EXPECT_EQ(GetAValue(jback->GetPixel(10, 10)), 255);
    EXPECT_NEAR(GetRValue(jback->GetPixel(10, 10)), 128, 3);

    EXPECT_NE(bmp->Save(S_CA2W(dir + "/no/such/folder/x.png"), ImageFormat::PNG), S_OK);
    std::filesystem::remove_all(dir);
}

TEST_F(ImageCodecTest, GifGivesFramesAndDelays)
{
    const std::vector<BYTE> red(16, 0), blue(16, 2);
    std::vector<BYTE> checker(16);
    // Adding the row number i / 4 shifts every other row by one, which makes a checker: pixel 0
    // gets index 3, shown as white, and pixel 1 gets index 1, shown as green.
    for (int i = 0; i < 16; ++i)
        checker[i] = static_cast<BYTE>((i + i / 4) % 2 ? 1 : 3);
    const auto gif = TestPictures::MakeGif({red, blue, checker}, {10, 25, 7});
    std::vector<GifFrame> frames;
    ASSERT_EQ(m_factory->LoadGifFromMemory(frames, gif.data(), gif.size()), S_OK);
    ASSERT_EQ(frames.size(), 3u);
    // GIF counts delays in hundredths of a second, so 10 becomes 100 ms.
    EXPECT_EQ(frames[0].delayMs, 100);
    EXPECT_EQ(frames[1].delayMs, 250);
    EXPECT_EQ(frames[2].delayMs, 70);
    EXPECT_EQ(frames[0].bitmap->GetPixel(3, 3), 0xFF0000FFu);
    EXPECT_EQ(frames[1].bitmap->GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(frames[2].bitmap->GetPixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(frames[2].bitmap->GetPixel(1, 0), 0xFF00FF00u);

    // The still decoder takes the first frame.
    CAutoRefPtr<IBitmap> still;
    ASSERT_EQ(m_factory->LoadBitmapFromMemory(&still, gif.data(), gif.size()), S_OK);
    EXPECT_EQ(still->GetPixel(2, 2), 0xFF0000FFu);
}

TEST_F(ImageCodecTest, BmpDecodes)
{
    // 2x2, 24 bits, bottom-up rows padded to 8 bytes: blue, green / red, white.
    const std::vector<BYTE> bmp = {
        'B', 'M', 70,  0,   0,    0,    0, 0, 0,    0,    54, 0, 0, 0,                    // file header
        40,  0,   0,   0,   2,    0,    0, 0, 2,    0,    0,  0, 1, 0, 24, 0, 0, 0, 0, 0, // info header
        16,  0,   0,   0,   0x13, 0x0B, 0, 0, 0x13, 0x0B, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,
        0,   0,   255, 255, 255,  255,  0, 0, // bottom row: red, white
        255, 0,   0,   0,   255,  0,    0, 0, // top row: blue, green
    };
    CAutoRefPtr<IBitmap> out;
    ASSERT_EQ(m_factory->LoadBitmapFromMemory(&out, bmp.data(), bmp.size()), S_OK);
    ASSERT_EQ(out->Size(), CSize(2, 2));
    // GetPixel counts y from the top though the file starts with the bottom row, and a 24 bit
    // picture comes out opaque.
    EXPECT_EQ(out->GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(out->GetPixel(1, 0), 0xFF00FF00u);
    EXPECT_EQ(out->GetPixel(0, 1), 0xFF0000FFu);
    EXPECT_EQ(out->GetPixel(1, 1), 0xFFFFFFFFu);
}

TEST_F(ImageCodecTest, DamagedDataGivesNoPicture)
{
    CAutoRefPtr<IBitmap> bmp;
    ASSERT_EQ(m_factory->CreateBitmap(&bmp), S_OK);
    std::vector<uint32_t> bits(32 * 32, 0xFF112233);
    ASSERT_EQ(bmp->Init(32, 32, bits.data()), S_OK);
    std::vector<BYTE> png;
    ASSERT_EQ(bmp->SaveToMemory(png, ImageFormat::PNG), S_OK);

    const std::vector<BYTE> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    // 20 bytes take in the 8 byte signature but end inside the header chunk, so the data looks
    // like a PNG at first.
    const std::vector<BYTE> cut(png.begin(), png.begin() + 20);
    std::vector<BYTE> corrupt = png;
    // The signature and header chunk, the first 33 bytes, and the closing 12 byte chunk stay
    // whole, so the decoder has to notice the damage in the chunks between. The picture must
    // encode to more than 52 bytes for anything to be changed.
    for (size_t i = 40; i < corrupt.size() - 12; ++i)
        corrupt[i] ^= 0x5A;
    for (const std::vector<BYTE>* data : {&text, &cut, static_cast<const std::vector<BYTE>*>(&corrupt)})
    {
        CAutoRefPtr<IBitmap> out;
        EXPECT_NE(m_factory->LoadBitmapFromMemory(&out, data->data(), data->size()), S_OK);
        EXPECT_FALSE(out);
        std::vector<GifFrame> frames;
        EXPECT_NE(m_factory->LoadGifFromMemory(frames, data->data(), data->size()), S_OK);
        EXPECT_TRUE(frames.empty());
    }
    CAutoRefPtr<IBitmap> none;
    EXPECT_NE(m_factory->LoadBitmapFromMemory(&none, nullptr, 0), S_OK);
    EXPECT_NE(m_factory->LoadBitmapFromFile(&none, L"/no/such/picture.png"), S_OK);
    EXPECT_FALSE(none);
}

TEST_F(ImageCodecTest, OnlyRegularFilesAreReadAsPictures)
{
    const std::string dir = ::testing::TempDir() + "soui_codec_dirs_" + std::to_string(getpid());
    std::filesystem::create_directories(dir + "/folder.png");
    // Opening a pipe for reading waits until somebody opens it for writing, and nobody does here,
    // so a loader that opened it plainly would hang the test instead of failing. The names all end
    // in .png, so the ending cannot decide.
    ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
    for (const char* name : {"/folder.png", "/pipe.png", "/missing.png"})
    {
        CAutoRefPtr<IBitmap> bmp;
        EXPECT_TRUE(FAILED(m_factory->LoadBitmapFromFile(&bmp, S_CA2W(dir + name)))) << name;
        EXPECT_FALSE(bmp) << name;
    }
    std::filesystem::remove_all(dir);
}
