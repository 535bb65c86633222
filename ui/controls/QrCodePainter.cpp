/*
 * Encodes a text as a barcode with zint, keeps the result as a bitmap and paints it over a
 * background. SetCodeType selects the symbology that the next SetCodeText encodes with, so the
 * type has to come before the text. White parts of the code are stored opaque and the rest
 * transparent, so the dark parts show whatever background Paint drew first: a skin, else an image,
 * else the one-colour mask. SetSkin and SetImageFile each drop the other's background, while the
 * mask stays as the fallback.
 */
#include "ui/controls/QrCodePainter.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/render/SBitmap.h"
#include "platform/soui/render/SColorConv.h"
#include "platform/soui/res/SNamedValue.h"
#include "platform/soui/res/SUiContext.h"

#include <zint.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
struct SymbologyRow
{
    const wchar_t* name;
    int number;
};

// Sorted by name; several names share a number.
constexpr SymbologyRow kSymbologies[] = {
    {L"auspost", 63},
    {L"ausredirect", 68},
    {L"ausreply", 66},
    {L"ausroute", 67},
    {L"azrune", 128},
    {L"aztec", 92},
    {L"aztecrune", 128},
    {L"aztecrunes", 128},
    {L"c25iata", 4},
    {L"c25ind", 7},
    {L"c25inter", 3},
    {L"c25logic", 6},
    {L"c25standard", 2},
    {L"channel", 140},
    {L"codabar", 18},
    {L"codablockf", 74},
    {L"code11", 1},
    {L"code128", 20},
    {L"code128b", 60},
    {L"code16k", 23},
    {L"code32", 129},
    {L"code39", 8},
    {L"code49", 24},
    {L"code93", 25},
    {L"codeone", 141},
    {L"daft", 93},
    {L"datamatrix", 71},
    {L"dbarexp", 31},
    {L"dbarexpcc", 134},
    {L"dbarexpstk", 81},
    {L"dbarexpstkcc", 139},
    {L"dbarltd", 30},
    {L"dbarltdcc", 133},
    {L"dbaromn", 29},
    {L"dbaromncc", 132},
    {L"dbaromnstk", 80},
    {L"dbaromnstkcc", 138},
    {L"dbarstk", 79},
    {L"dbarstkcc", 137},
    {L"dotcode", 115},
    {L"dpd", 96},
    {L"dpident", 22},
    {L"dpleit", 21},
    {L"ean", 13},
    {L"ean14", 72},
    {L"eancc", 130},
    {L"eanchk", 14},
    {L"eanx", 13},
    {L"eanxcc", 130},
    {L"eanxchk", 14},
    {L"excode39", 9},
    {L"fim", 49},
    {L"flat", 28},
    {L"gridmatrix", 142},
    {L"gs1128", 16},
    {L"gs1128cc", 131},
    {L"hanxin", 116},
    {L"hibc128", 98},
    {L"hibc39", 99},
    {L"hibcaztec", 112},
    {L"hibcblockf", 110},
    {L"hibccodablockf", 110},
    {L"hibccode128", 98},
    {L"hibccode39", 99},
    {L"hibcdatamatrix", 102},
    {L"hibcdm", 102},
    {L"hibcmicpdf", 108},
    {L"hibcmicropdf", 108},
    {L"hibcmicropdf417", 108},
    {L"hibcpdf", 106},
    {L"hibcpdf417", 106},
    {L"hibcqr", 104},
    {L"hibcqrcode", 104},
    {L"isbnx", 69},
    {L"itf14", 89},
    {L"japanpost", 76},
    {L"kix", 90},
    {L"koreapost", 77},
    {L"logmars", 50},
    {L"mailmark", 121},
    {L"maxicode", 57},
    {L"micropdf417", 84},
    {L"microqr", 97},
    {L"msi", 47},
    {L"msiplessey", 47},
    {L"nve18", 75},
    {L"pdf417", 55},
    {L"pdf417comp", 56},
    {L"pharma", 51},
    {L"pharmatwo", 53},
    {L"planet", 82},
    {L"plessey", 86},
    {L"postnet", 40},
    {L"pzn", 52},
    {L"qr", 58},
    {L"qrcode", 58},
    {L"rm4scc", 70},
    {L"rmqr", 145},
    {L"telepen", 32},
    {L"telepennum", 87},
    {L"ultra", 144},
    {L"ultracode", 144},
    {L"upca", 34},
    {L"upcacc", 135},
    {L"upcachk", 35},
    {L"upce", 37},
    {L"upcecc", 136},
    {L"upcechk", 38},
    {L"upnqr", 143},
    {L"upnqrcode", 143},
    {L"uspsimail", 85},
    {L"vin", 73},
};
static_assert(std::size(kSymbologies) == 112);
// Four of the literal numbers are compared with zint's own constants, so a header that numbers
// these differently stops the build.
static_assert(BARCODE_QRCODE == 58 && BARCODE_RMQR == 145 && BARCODE_AZRUNE == 128 && BARCODE_ULTRA == 144);

// The bitmap comes back without a size, and callers must Init it before locking its pixels. A
// factory that fails gives null; SBitmap is used only when the context has no factory.
SOUI::CAutoRefPtr<SOUI::IBitmap> NewBitmap()
{
    SOUI::CAutoRefPtr<SOUI::IBitmap> bmp;
    if (SOUI::IRenderFactory* factory = SOUI::SUiContext::Get().RenderFactory())
    {
        if (SUCCEEDED(factory->CreateBitmap(&bmp)))
            return bmp;
        return nullptr;
    }
    return SOUI::MakeRef<SOUI::SBitmap>();
}

// The flag tells an unknown mode apart from a real one, since the returned 0 alone would not say
// that nothing is to be drawn.
UINT DrawModeFor(int expandMode, SOUI::FilterLevel filter, bool& draw)
{
    draw = true;
    switch (expandMode)
    {
    case 0:
        return SOUI::MakeExpandMode(SOUI::EM_STRETCH, filter);
    case 1:
        return SOUI::MakeExpandMode(SOUI::EM_NULL, filter);
    case 2:
        return SOUI::MakeExpandMode(SOUI::EM_TILE, filter);
    default:
        draw = false;
        return 0;
    }
}

SOUI::CRect WholeOf(SOUI::IBitmap* bmp)
{
    return SOUI::CRect(0, 0, static_cast<int>(bmp->Width()), static_cast<int>(bmp->Height()));
}
} // namespace

QrCodePainter::QrCodePainter()
{
    m_mask = NewBitmap();
    if (m_mask && SUCCEEDED(m_mask->Init(kMaskSize, kMaskSize)))
        SetBkgMask(L"#000000ff");
}

// Walks the table from the top with an exact, case-sensitive match. An unknown name leaves
// symbology as it was.
bool QrCodePainter::FindSymbology(const SOUI::SStringW& name, int& symbology)
{
    for (const auto& row : kSymbologies)
        if (name == row.name)
        {
            symbology = row.number;
            return true;
        }
    return false;
}

size_t QrCodePainter::SymbologyCount()
{
    return std::size(kSymbologies);
}

// Returns 1 for an unknown name and keeps the earlier type. A code already made is not encoded
// again.
int QrCodePainter::SetCodeType(const SOUI::SStringW& name)
{
    return FindSymbology(name, m_symbology) ? 0 : 1;
}

int QrCodePainter::SetCodeText(const SOUI::SStringW& text, int option1, int option2, int option3)
{
    // Dropped first, so that a failure below leaves no code instead of the previous text's.
    m_code = nullptr;
    const std::string utf8 = SOUI::S_CW2A(SOUI::SUiContext::Get().Strings().Resolve(text));
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        return 1;
    symbol->symbology = m_symbology;
    symbol->option_1 = option1;
    symbol->option_2 = option2;
    symbol->option_3 = option3;
    symbol->input_mode = UNICODE_MODE;
    std::strcpy(symbol->outfile, "xxx.png"); // nothing is written: the picture stays in memory
    // Results under ZINT_ERROR are warnings and still come with a picture, so only the errors are
    // turned away below.
    const int rc = ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(utf8.data()),
                                              static_cast<int>(utf8.size()), 0);
    // A refused text leaves no picture (or a stale one): show no code rather than garbage.
    if (rc >= ZINT_ERROR || !symbol->bitmap || symbol->bitmap_width <= 0 || symbol->bitmap_height <= 0)
    {
        ZBarcode_Delete(symbol);
        return 1;
    }
    SOUI::CAutoRefPtr<SOUI::IBitmap> bmp = NewBitmap();
    if (!bmp || FAILED(bmp->Init(symbol->bitmap_width, symbol->bitmap_height)))
    {
        ZBarcode_Delete(symbol);
        return 1;
    }
    auto* dst = static_cast<uint32_t*>(bmp->LockPixelBits());
    const size_t count = static_cast<size_t>(symbol->bitmap_width) * symbol->bitmap_height;
    const unsigned char* src = symbol->bitmap;
    // The buffer holds three bytes a pixel without row padding, so 50 x 50 pixels take 7500 bytes.
    // Pure white becomes opaque white and any other colour becomes 0, a see-through hole for the
    // background.
    for (size_t i = 0; i < count; ++i, src += 3)
        dst[i] = (src[0] == 0xFF && src[1] == 0xFF && src[2] == 0xFF) ? 0xFFFFFFFFu : 0u;
    bmp->UnlockPixelBits(dst);
    // The source pixels belong to the symbol, so it is freed only after the copy.
    ZBarcode_Delete(symbol);
    m_code = bmp;
    return 0;
}

// Recolours the fallback background, and with it the dark parts of the code when neither skin nor
// image is set. A missing mask or unreadable colour returns 1 and changes no pixel.
int QrCodePainter::SetBkgMask(const SOUI::SStringW& color)
{
    COLORREF cr = 0;
    if (!m_mask || !SOUI::ParseColor(color, cr, &SOUI::SUiContext::Get().Colors()))
        return 1;
    // Kit colours are straight 0xAABBGGRR; the picture's pixels are premultiplied 0xAARRGGBB.
    const uint32_t pixel = SOUI::ColorToPixel(cr);
    auto* bits = static_cast<uint32_t*>(m_mask->LockPixelBits());
    std::fill(bits, bits + static_cast<size_t>(m_mask->Width()) * m_mask->Height(), pixel);
    m_mask->UnlockPixelBits(bits);
    return 0;
}

int QrCodePainter::SetImageFile(const SOUI::SStringW& path, SOUI::FilterLevel filter)
{
    SOUI::CAutoRefPtr<SOUI::IBitmap> bmp;
    SOUI::IRenderFactory* factory = SOUI::SUiContext::Get().RenderFactory();
    SOUI::CAutoRefPtr<SOUI::IRenderFactory> own;
    if (!factory)
    {
        if (FAILED(SOUI::CreateRenderFactory(&own)))
            return 1;
        // The temporary factory stays alive through own until the function returns; factory is
        // only a plain pointer to it.
        factory = own;
    }
    if (FAILED(factory->LoadBitmapFromFile(&bmp, path)) || !bmp)
        return 1;
    // Reached only after a successful load, so a failed one keeps the former background. The
    // filter also applies to the code itself when Paint draws it.
    m_image = bmp;
    m_filter = filter;
    m_skin = nullptr;
    return 0;
}

void QrCodePainter::SetSkin(SOUI::ISkinObj* skin)
{
    // A null skin is ignored, which keeps the current background.
    if (!skin)
        return;
    m_skin = skin;
    m_image = nullptr;
}

HRESULT QrCodePainter::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, int scale)
{
    if (SOUI::StrEqualNoCase(name, L"bkgskin"))
    {
        SetSkin(SOUI::SUiContext::Get().Skins().GetSkin(value, scale));
        return S_OK;
    }
    if (SOUI::StrEqualNoCase(name, L"tile"))
    {
        // 0, 1 and 2 are drawn; with any other number Paint leaves the code out and shows just the
        // background.
        m_expandMode = SOUI::ParseInt(value);
        return S_OK;
    }
    if (SOUI::StrEqualNoCase(name, L"keepAspect"))
    {
        m_keepAspect = SOUI::ParseBool(value);
        return S_OK;
    }
    if (SOUI::StrEqualNoCase(name, L"codetype"))
        return SetCodeType(value) == 0 ? S_OK : S_FALSE;
    // Encodes at once with the type held now, so a codetype given after codetext does not affect
    // this picture.
    if (SOUI::StrEqualNoCase(name, L"codetext"))
        return SetCodeText(value) == 0 ? S_OK : S_FALSE;
    if (SOUI::StrEqualNoCase(name, L"bkgmask"))
    {
        SetBkgMask(value);
        return S_OK;
    }
    return E_NOTIMPL;
}

SOUI::CRect QrCodePainter::CodeRect(const SOUI::CRect& client) const
{
    SOUI::CRect rc = client;
    if (!m_keepAspect)
        return rc;
    const int pw = m_code ? static_cast<int>(m_code->Width()) : 0;
    const int ph = m_code ? static_cast<int>(m_code->Height()) : 0;
    // Rejecting empty sizes here also keeps the divisions below from a zero divisor.
    if (pw == 0 || ph == 0 || rc.Width() <= 0 || rc.Height() <= 0)
        return SOUI::CRect();
    const float rr = static_cast<float>(rc.Width()) / static_cast<float>(rc.Height());
    const float rp = static_cast<float>(pw) / static_cast<float>(ph);
    // The side with room to spare is trimmed equally at both ends: a 50 x 50 code in a 200 x 100
    // client has rr = 2 and rp = 1, so dx = (200 - 100) / 2 = 50 and a 100 x 100 square remains in
    // the middle.
    if (rr > rp)
    {
        const int dx = static_cast<int>((rc.Width() - rc.Height() * rp) / 2);
        rc.left += dx;
        rc.right -= dx;
    }
    else
    {
        const int dy = static_cast<int>((rc.Height() - rc.Width() / rp) / 2);
        rc.top += dy;
        rc.bottom -= dy;
    }
    return rc;
}

void QrCodePainter::Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client) const
{
    if (!rt || client.Width() <= 0 || client.Height() <= 0)
        return;
    // The background must go first, as it is what shows through the code's transparent pixels.
    if (m_skin)
        m_skin->DrawByState(rt, client, 0);
    else if (m_image)
        rt->DrawBitmapEx(client, m_image, WholeOf(m_image), SOUI::MakeExpandMode(SOUI::EM_STRETCH, m_filter));
    else if (m_mask)
        rt->DrawBitmapEx(client, m_mask, WholeOf(m_mask),
                         SOUI::MakeExpandMode(SOUI::EM_STRETCH, SOUI::kNone_FilterLevel));
    const SOUI::CRect rc = CodeRect(client);
    // Without keepAspect, CodeRect returns the client rectangle even when no code exists, hence
    // the separate test of m_code.
    if (rc.Width() <= 0 || rc.Height() <= 0 || !m_code)
        return;
    bool draw = false;
    const UINT mode = DrawModeFor(m_expandMode, m_filter, draw);
    if (draw)
        rt->DrawBitmapEx(rc, m_code, WholeOf(m_code), mode);
}
