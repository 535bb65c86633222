/*
 * Checks image helpers against bitmaps whose pixels are computed in the tests, so the expected
 * colours are known in advance. Pixels go in through LockBits or from a raw buffer, pass through a
 * helper, and are read back with GetPixel or another lock. Saving is checked by a round trip:
 * SaveImageFile writes into a ScratchDir, ReadBytes loads the file and ImageFromMemory decodes it.
 * Straight and premultiplied ARGB both occur, so a comparison has to use the form of the side it
 * reads from. A bitmap filled through a lock is unlocked before it goes to a helper.
 */
#include "utility/GdiplusHelpers.h"

#include "platform/soui/render/SColorConv.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
// Copies the stream buffer byte by byte, so whitespace is kept, and binary mode keeps line-end
// bytes unchanged. A file that cannot be opened gives an empty vector, not an error.
std::vector<BYTE> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A 24 x 16 picture of smooth opaque colours (JPEG keeps them close) and one translucent pixel.
GdiplusBitmapPtr Sample()
{
    auto bmp = std::make_unique<Gdiplus::Bitmap>(24, 16, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::BitmapData data;
    EXPECT_EQ(bmp->LockBits(nullptr, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data),
              Gdiplus::Ok);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
        {
            // Rows are located by Stride, which is in bytes, so the offset is added to a BYTE
            // pointer before the cast to 32-bit pixels.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
            // Red is at most 23 * 4 = 92 and green at most 15 * 6 = 90, so neither spills into the
            // neighbouring channel. The last pixel (23, 15) is 0xFF5C5A40.
            row[x] = 0xFF000000u | (x * 4u << 16) | (y * 6u << 8) | 0x40u;
        }
    // This must follow the loop, which would otherwise overwrite pixel (0, 0) with an opaque
    // colour.
    reinterpret_cast<uint32_t*>(data.Scan0)[0] = 0x80FF0000u; // half-transparent red
    EXPECT_EQ(bmp->UnlockBits(&data), Gdiplus::Ok);
    return bmp;
}
} // namespace

TEST(GdiplusHelpers, MimeTypeFromPath)
{
    // The expected type is "image/" plus the text after the last dot, with its case kept; .jpg
    // alone is spelled out as jpeg. So "a.b.bmp" gives image/bmp, while "a.JPG" gives image/JPG.
    struct Case
    {
        const wchar_t* path;
        bool ok;
        const wchar_t* mime;
    } cases[] = {
        {L"/tmp/a.png", true, L"image/png"},   {L"/tmp/a.jpg", true, L"image/jpeg"},
        {L"/tmp/a.jpeg", true, L"image/jpeg"}, {L"/tmp/a.JPG", true, L"image/JPG"},
        {L"/tmp/a.b.bmp", true, L"image/bmp"}, {L"/tmp/noext", false, L""},
    };
    for (const auto& c : cases)
    {
        wchar_t buf[50] = L"";
        EXPECT_EQ(GetMimeTypeFromPath(c.path, buf, 50), c.ok) << c.path;
        if (c.ok)
            EXPECT_STREQ(buf, c.mime) << c.path;
    }
    wchar_t small[6];
    EXPECT_FALSE(GetMimeTypeFromPath(L"a.png", small, 6)); // "image/png" needs 10
    CLSID clsid;
    EXPECT_TRUE(GetEncoderClsid(L"image/png", &clsid));
    // The lookup is case-sensitive: the image/JPG accepted above as a type matches no encoder.
    // That is why c.JPG is expected to fail in the save test below.
    EXPECT_FALSE(GetEncoderClsid(L"image/JPG", &clsid));
}

TEST(GdiplusHelpers, SavedFilesReadBack)
{
    ScratchDir dir;
    auto bmp = Sample();
    // A refused name must also leave no file behind, so ok is compared both with the result of the
    // save and with the file's existence.
    struct Case
    {
        const char* name;
        bool ok;
        int tolerance; // JPEG is lossy and drops alpha
    } cases[] = {{"a.png", true, 0},  {"a.bmp", true, 0},  {"a.jpg", true, 12}, {"b.jpeg", true, 12},
                 {"c.JPG", false, 0}, {"noext", false, 0}, {"d.gif", false, 0}};
    for (const auto& c : cases)
    {
        const auto path = dir.Path() / c.name;
        EXPECT_EQ(SaveImageFile(bmp.get(), path.wstring().c_str(), 95), c.ok) << c.name;
        EXPECT_EQ(std::filesystem::exists(path), c.ok) << c.name;
        if (!c.ok)
            continue;
        // Decoding from memory instead of from the path means the comparison covers
        // ImageFromMemory as well as the encoder.
        const auto bytes = ReadBytes(path);
        auto back = ImageFromMemory(bytes.data(), bytes.size());
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(back->GetWidth(), 24u);
        EXPECT_EQ(back->GetHeight(), 16u);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
            {
                // JPEG codes pixels in 8 x 8 blocks, so one odd pixel disturbs its neighbours too.
                // The lossless formats have tolerance 0 and skip nothing, so the alpha 0x80 at (0,
                // 0) must survive in both PNG and BMP.
                if (c.tolerance && x < 8 && y < 8)
                    continue; // the block of the translucent pixel, whose alpha JPEG drops
                const uint32_t want = bmp->GetPixel(x, y), got = back->GetPixel(x, y);
                // Channels are compared one at a time, from blue at shift 0 to alpha at shift 24.
                // Comparing whole values would let a small difference in red look enormous.
                for (int shift = 0; shift < 32; shift += 8)
                    EXPECT_NEAR(static_cast<int>((want >> shift) & 0xFF),
                                static_cast<int>((got >> shift) & 0xFF), c.tolerance)
                        << c.name << " at " << x << "," << y;
            }
    }
    EXPECT_FALSE(SaveImageFile(nullptr, (dir.Path() / "x.png").wstring().c_str(), 90));
    EXPECT_FALSE(SaveImageFile(bmp.get(), L"/nonexistent-folder/x.png", 90));
}

TEST(GdiplusHelpers, JpegQualityChangesTheFile)
{
    ScratchDir dir;
    auto bmp = std::make_unique<Gdiplus::Bitmap>(64, 64, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::BitmapData data;
    ASSERT_EQ(bmp->LockBits(nullptr, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data),
              Gdiplus::Ok);
    // The pattern changes sharply from pixel to pixel, which gives the encoder detail to discard
    // at low quality; a flat picture could come out almost the same size at both settings. Pixel
    // (1, 2), for example, has red 37 + 22 = 59, green 2 and blue 3 * 4 = 12.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<uint32_t*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride)[x] =
                0xFF000000u | ((x * 37 + y * 11) & 0xFF) << 16 | ((x * y) & 0xFF) << 8 | ((x ^ y) * 4 & 0xFF);
    bmp->UnlockBits(&data);
    const auto low = dir.Path() / "low.jpg", high = dir.Path() / "high.jpg";
    ASSERT_TRUE(SaveImageFile(bmp.get(), low.wstring().c_str(), 5));
    ASSERT_TRUE(SaveImageFile(bmp.get(), high.wstring().c_str(), 100));
    EXPECT_LT(std::filesystem::file_size(low), std::filesystem::file_size(high));
}

TEST(GdiplusHelpers, TranslucentPixelSurvivesKitToGdiplusToKit)
{
    // Straight half-transparent orange, premultiplied as the kit holds it.
    const uint32_t straight = 0x80FF8000u;
    // At alpha 0x80 the red 0xFF scales to 0x80 and the green 0x80 to about 0x40.
    const uint32_t premul = SOUI::PremultiplyArgb(straight);
    std::vector<uint32_t> pixels(6, premul);
    pixels[1] = 0; // fully transparent
    auto kit = BitmapFromPixels(pixels.data(), 3, 2);
    ASSERT_TRUE(kit);
    auto gdi = BitmapToGdiplus(kit);
    ASSERT_NE(gdi, nullptr);
    EXPECT_EQ(gdi->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);
    // GetPixel reports straight colour even for a premultiplied bitmap. The expected value is the
    // premultiplied one converted back, not the original, because scaling to 8 bits loses
    // precision: green 0x40 at alpha 0x80 comes back as 127.5 before rounding.
    EXPECT_EQ(gdi->GetPixel(0, 0), SOUI::UnpremultiplyArgb(premul));
    auto back = GdiplusToBitmap(gdi.get());
    ASSERT_TRUE(back);
    const auto* bits = static_cast<const uint32_t*>(back->GetPixelBits());
    // Index 5 is the last pixel of the second row, so a mistake in stepping between rows would
    // show there.
    EXPECT_EQ(bits[0], premul);
    EXPECT_EQ(bits[1], 0u);
    EXPECT_EQ(bits[5], premul);

    // A straight ARGB bitmap is premultiplied on its way into the kit.
    auto argb = GdiplusBitmapFromPixels(&straight, 1, 1, Gdiplus::PixelFormat32bppARGB);
    ASSERT_NE(argb, nullptr);
    auto kit2 = GdiplusToBitmap(argb.get());
    ASSERT_TRUE(kit2);
    EXPECT_EQ(*static_cast<const uint32_t*>(kit2->GetPixelBits()), premul);
    EXPECT_FALSE(GdiplusToBitmap(nullptr));
    EXPECT_EQ(BitmapToGdiplus(nullptr), nullptr);
}

TEST(GdiplusHelpers, PixelsCopiedRowByRowByTheStride)
{
    // Three 24-bit pixels per row make 9 bytes; the bitmap's rows are 12.
    const BYTE rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    auto bmp = GdiplusBitmapFromPixels(rows, 3, 2, Gdiplus::PixelFormat24bppRGB);
    ASSERT_NE(bmp, nullptr);
    Gdiplus::BitmapData data;
    ASSERT_EQ(bmp->LockBits(nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat24bppRGB, &data),
              Gdiplus::Ok);
    // Rows are padded to a multiple of four bytes: 3 * 3 = 9 becomes 12. Copying all 18 source
    // bytes in one run would put the second row's first three bytes into the padding.
    EXPECT_EQ(data.Stride, 12);
    const auto* p = static_cast<const BYTE*>(data.Scan0);
    EXPECT_EQ(std::vector<BYTE>(p, p + 9), std::vector<BYTE>(rows, rows + 9));
    EXPECT_EQ(std::vector<BYTE>(p + 12, p + 21), std::vector<BYTE>(rows + 9, rows + 18));
    bmp->UnlockBits(&data);
    // 24-bit pixels are stored blue, green, red, so the bytes 11, 12, 13 read as 0x0D0C0B. The
    // format has no alpha, and the pixel is reported as opaque.
    EXPECT_EQ(bmp->GetPixel(0, 1), 0xFF0D0C0Bu);
    EXPECT_EQ(GdiplusBitmapFromPixels(nullptr, 3, 2, Gdiplus::PixelFormat24bppRGB), nullptr);
}

TEST(GdiplusHelpers, LockBitsChecksItsArguments)
{
    Gdiplus::Bitmap bmp(4, 4, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::BitmapData a, b;
    // The rectangle starts inside the 4 x 4 bitmap but reaches to 6 in both directions, so partial
    // overlap is not enough.
    Gdiplus::Rect outside{2, 2, 4, 4};
    EXPECT_EQ(bmp.LockBits(&outside, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &a),
              Gdiplus::InvalidParameter);
    // The refused call above must not have left the bitmap locked, or this lock would fail too.
    EXPECT_EQ(bmp.LockBits(nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &a),
              Gdiplus::Ok);
    EXPECT_EQ(bmp.LockBits(nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &b),
              Gdiplus::WrongState);
    EXPECT_EQ(bmp.UnlockBits(&a), Gdiplus::Ok);
    EXPECT_EQ(bmp.UnlockBits(&a), Gdiplus::WrongState);
    // The constructor cannot return a status, so a bad size has to be asked for afterwards.
    EXPECT_NE(Gdiplus::Bitmap(0, 4, Gdiplus::PixelFormat32bppARGB).GetLastStatus(), Gdiplus::Ok);
    const BYTE junk[] = "<html>not a picture</html>";
    EXPECT_EQ(ImageFromMemory(junk, sizeof junk), nullptr);
    EXPECT_FALSE(LoadBitmapFromMemory(junk, sizeof junk));
}

TEST(GdiplusHelpers, CircleImageHasTransparentCorners)
{
    auto bmp = std::make_unique<Gdiplus::Bitmap>(100, 50, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::BitmapData data;
    ASSERT_EQ(bmp->LockBits(nullptr, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data),
              Gdiplus::Ok);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            reinterpret_cast<uint32_t*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride)[x] = 0xFF20A040u;
    bmp->UnlockBits(&data);
    auto round = MakeCircleImage(bmp.get());
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->GetWidth(), 100u);
    EXPECT_EQ(round->GetHeight(), 50u);
    EXPECT_EQ(round->GetPixelFormat(), Gdiplus::PixelFormat32bppPARGB);
    // The first pair fixes the element type for the other braces. Point (5, 5) lies outside the
    // ellipse with half-axes 50 and 25: (45/50)² + (20/25)² = 0.81 + 0.64, which is more than 1.
    for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 49}, {99, 49}, {5, 5}})
        EXPECT_EQ(round->GetPixel(x, y) >> 24, 0u) << x << "," << y;
    EXPECT_EQ(round->GetPixel(50, 25), 0xFF20A040u);
    // A circle of diameter 50 centred in the picture would cover x from 25 to 75 and leave this
    // point transparent.
    EXPECT_EQ(round->GetPixel(2, 25), 0xFF20A040u); // the ellipse spans the whole width
    EXPECT_EQ(MakeCircleImage(nullptr), nullptr);
}
