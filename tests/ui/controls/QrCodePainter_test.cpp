// Code pictures made with zint, painted on the kit's canvas and read back with zbar.
#include "ui/controls/QrCodePainter.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SUiContext.h"

#include <gtest/gtest.h>
#include <zbar.h>

using namespace SOUI;
using namespace zbar;

namespace
{
// Puts a render factory into the shared SUiContext before a test makes its painter, since no test
// hands the painter one. Paint draws a painter on a white canvas and Scan decodes that canvas, so
// a test can compare the text it put in with the text that comes out.
class QrCodePainterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context outlives single tests, so whatever an earlier one left in it goes first.
        SUiContext::Reset();
        ASSERT_EQ(CreateRenderFactory(&m_factory), S_OK);
        SUiContext::Get().SetRenderFactory(m_factory);
    }
    // Runs while m_factory still holds its reference, because gtest destroys the fixture's members
    // only after TearDown.
    void TearDown() override { SUiContext::Reset(); }

    // The painter drawn at client inside a white canvas (the white margin is the quiet zone).
    CAutoRefPtr<IRenderTarget> Paint(const QrCodePainter& painter, CSize canvas, const CRect& client)
    {
        CAutoRefPtr<IRenderTarget> rt;
        // EXPECT and not ASSERT: the bare return in ASSERT only compiles in functions returning
        // void.
        EXPECT_EQ(m_factory->CreateRenderTarget(&rt, canvas.cx, canvas.cy), S_OK);
        rt->FillSolidRect(CRect(0, 0, canvas.cx, canvas.cy), RGBA(255, 255, 255, 255));
        painter.Paint(rt, client);
        return rt;
    }

    // Turns the canvas into tight rows of one grey byte per pixel and gives back the text of each
    // symbol zbar finds. The list is empty both when nothing is found and when the scan fails.
    static std::vector<std::string> Scan(IRenderTarget* rt)
    {
        IBitmap* bmp = rt->GetCurrentBitmap();
        const int w = static_cast<int>(bmp->Width()), h = static_cast<int>(bmp->Height());
        std::vector<unsigned char> gray(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const COLORREF c = bmp->GetPixel(x, y);
                // The weights add up to 100, so white gives 255 * 100 / 100 = 255 and the result
                // always fits a byte. The index is widened to size_t before the multiplication.
                gray[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(
                    (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100);
            }
        zbar_image_scanner_t* scanner = zbar_image_scanner_create();
        // ZBAR_NONE stands for all symbologies at once here.
        zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
        zbar_image_t* image = zbar_image_create();
        // Y800 is zbar's name for plain 8-bit brightness, the format its scanner works on.
        zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
        zbar_image_set_size(image, w, h);
        // Without a cleanup handler zbar does not free the pixels: gray keeps them and must
        // outlive the image.
        zbar_image_set_data(image, gray.data(), gray.size(), nullptr);
        std::vector<std::string> found;
        if (zbar_scan_image(scanner, image) > 0)
            for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
                found.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
        // The symbols belong to zbar, so their text has been copied into found before the image
        // and the scanner go. The copy uses the stated length, not a terminator.
        zbar_image_destroy(image);
        zbar_image_scanner_destroy(scanner);
        return found;
    }

    CAutoRefPtr<IRenderFactory> m_factory;
};
} // namespace

TEST_F(QrCodePainterTest, SymbologyNames)
{
    // Counts names, not symbologies: qr and qrcode are two names for number 58.
    EXPECT_EQ(QrCodePainter::SymbologyCount(), 112u);
    // The unknown names show that the match is exact: capitals, a trailing space and an empty name
    // all fail.
    struct Case
    {
        const wchar_t* name;
        bool known;
        int number;
    } cases[] = {
        {L"qr", true, 58},          {L"qrcode", true, 58},     {L"QR", false, 0},      {L"rmqr", true, 145},
        {L"aztecrunes", true, 128}, {L"ultracode", true, 144}, {L"dbarltd", true, 30}, {L"vin", true, 73},
        {L"auspost", true, 63},     {L"qrcode ", false, 0},    {L"", false, 0}};
    for (const auto& c : cases)
    {
        int number = 0;
        EXPECT_EQ(QrCodePainter::FindSymbology(c.name, number), c.known) << std::wstring(c.name).size();
        // For an unknown name only the false answer counts, and what number holds then is not
        // checked.
        if (c.known)
            EXPECT_EQ(number, c.number);
    }
    QrCodePainter painter;
    EXPECT_EQ(painter.SetCodeType(L"code128"), 0);
    EXPECT_EQ(painter.Symbology(), 20);
    // 1 reports a refusal and 0 success.
    EXPECT_EQ(painter.SetCodeType(L"QR"), 1);
    EXPECT_EQ(painter.Symbology(), 20) << "an unknown name keeps the symbology";
}

TEST_F(QrCodePainterTest, PairingTextReadsBackAsTheSameText)
{
    // The Chinese characters at the end show that text beyond ASCII survives the way from UTF-8
    // through wide characters into the code and back.
    const std::string text = "vnsm://pair?ip=192.168.1.23&port=27183&code=40715268&name=测试电脑";
    QrCodePainter painter;
    // Attributes in document order: the type first, then the text it encodes.
    EXPECT_EQ(painter.SetAttribute(L"codetype", L"qrcode"), S_OK);
    EXPECT_EQ(painter.SetAttribute(L"codetext", S_CA2W(text)), S_OK);
    ASSERT_TRUE(painter.CodePicture());
    const CSize size = painter.CodePicture()->Size();
    // Light pixels opaque white, dark ones transparent.
    EXPECT_EQ(painter.CodePicture()->GetPixel(0, 0), 0u) << "finder pattern corner is dark";
    // Painted at its natural size with 20 white pixels on every side. A reader needs such a light
    // border to find the code, and the picture brings none, as its dark corner at (0, 0) shows.
    const auto rt = Paint(painter, CSize(size.cx + 40, size.cy + 40), CRect(CPoint(20, 20), size));
    // Canvas pixel (21, 21) is the picture's (1, 1), a transparent one. The black comes from the
    // mask painted beneath it.
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(21, 21), RGBA(0, 0, 0, 255)) << "the mask shows through";
    EXPECT_EQ(Scan(rt), std::vector<std::string>{text});

    // Painted larger (stretched), it still reads.
    const auto big = Paint(painter, CSize(size.cx * 2 + 40, size.cy * 2 + 40),
                           CRect(CPoint(20, 20), CSize(size.cx * 2, size.cy * 2)));
    EXPECT_EQ(Scan(big), std::vector<std::string>{text});
}

TEST_F(QrCodePainterTest, MaskColourShowsInTheModules)
{
    QrCodePainter painter;
    // No type is set, so this uses the default symbology, a QR code.
    ASSERT_EQ(painter.SetCodeText(L"https://example.invalid/app"), 0);
    // The digits are red, green, blue, alpha, so this is opaque red. Setting the mask after the
    // text is enough, because the dark modules are holes in the picture through which the mask
    // shows.
    EXPECT_EQ(painter.SetAttribute(L"BkgMask", L"#ff0000ff"), S_OK);
    const CSize size = painter.CodePicture()->Size();
    // No margin this time, so canvas and picture coordinates are the same.
    const auto rt = Paint(painter, size, CRect(CPoint(0, 0), size));
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(1, 1), RGBA(255, 0, 0, 255)) << "red modules";
    // A light module stays white: the finder pattern's inner white ring at module 1.
    const int module = 2; // zint draws a module 2 pixels wide at scale 1
    // Column 3 lies in module 1 and row 6 in module 3. The finder pattern has its dark frame in
    // module 0, the white ring in module 1 and the dark core from module 2 on.
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(module + 1, module * 3), RGBA(255, 255, 255, 255));
    EXPECT_EQ(painter.SetBkgMask(L"not a colour"), 1);
}

TEST_F(QrCodePainterTest, RefusedTextShowsNoCode)
{
    QrCodePainter painter;
    // Makes a code first, so that the refusal below has a picture to remove.
    ASSERT_EQ(painter.SetCodeText(L"first"), 0);
    ASSERT_TRUE(painter.CodePicture());
    ASSERT_EQ(painter.SetCodeType(L"upca"), 0);
    EXPECT_EQ(painter.SetCodeText(L"not digits"), 1);
    EXPECT_FALSE(painter.CodePicture()) << "the old code is gone too";
    EXPECT_EQ(painter.SetAttribute(L"codetext", L"still not digits"), S_FALSE);
    ASSERT_EQ(painter.SetCodeType(L"qr"), 0);
    // Even the largest QR code holds 7089 digits at most, so 8000 cannot fit.
    EXPECT_EQ(painter.SetCodeText(std::wstring(8000, L'9')), 1) << "too long for any QR version";
    EXPECT_FALSE(painter.CodePicture());

    // Only the mask is painted.
    const auto rt = Paint(painter, CSize(50, 50), CRect(10, 10, 40, 40));
    // The point (25, 25) lies inside the client rectangle and takes the default black mask, while
    // (5, 5) lies outside and keeps the canvas white.
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(25, 25), RGBA(0, 0, 0, 255));
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(5, 5), RGBA(255, 255, 255, 255));
}

TEST_F(QrCodePainterTest, TextBeforeTypeUsesTheDefaultSymbology)
{
    QrCodePainter painter;
    // The text is encoded at once with the type in force. A later type waits for the next text,
    // which is why layouts must name codetype before codetext.
    EXPECT_EQ(painter.SetAttribute(L"codetext", L"12345"), S_OK);
    EXPECT_EQ(painter.SetAttribute(L"codetype", L"code128"), S_OK);
    const CSize size = painter.CodePicture()->Size();
    // Bars of code128 would be far wider than high, so equal sides tell the two apart.
    EXPECT_EQ(size.cx, size.cy) << "still the square QR code made before the type changed";
}

TEST_F(QrCodePainterTest, KeepAspectCentresTheCode)
{
    QrCodePainter painter;
    EXPECT_EQ(painter.SetAttribute(L"keepAspect", L"1"), S_OK);
    ASSERT_EQ(painter.SetCodeText(L"keep"), 0);
    const CRect client(0, 0, 138, 100);
    // 138 - 100 = 38 pixels are left over, 19 for each side, so the code runs from 19 up to, but
    // not including, 119.
    EXPECT_EQ(painter.CodeRect(client), CRect(19, 0, 119, 100));
    const auto rt = Paint(painter, CSize(138, 100), client);
    IBitmap* canvas = rt->GetCurrentBitmap();
    // The first and last column of each strip: 0 and 18 on the left, 119 and 137 on the right.
    for (int x : {0, 18, 119, 137})
        EXPECT_EQ(canvas->GetPixel(x, 50), RGBA(0, 0, 0, 255)) << "background beside the code at " << x;
    int white = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 19; x < 119; ++x)
            white += canvas->GetPixel(x, y) == RGBA(255, 255, 255, 255);
    // Of the 10000 pixels between the strips a good part must be light. Without this check a
    // canvas covered by the mask alone would pass.
    EXPECT_GT(white, 2000);
    // Empty client rectangle: nothing painted.
    const auto empty = Paint(painter, CSize(10, 10), CRect(5, 5, 5, 9));
    // The rectangle has no width, so not even the mask may touch the canvas.
    EXPECT_EQ(empty->GetCurrentBitmap()->GetPixel(5, 6), RGBA(255, 255, 255, 255));
    // Without keepAspect the code fills the rectangle.
    painter.SetAttribute(L"keepAspect", L"false");
    EXPECT_EQ(painter.CodeRect(client), client);
}
