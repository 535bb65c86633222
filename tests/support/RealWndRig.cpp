/*
 * Backs real-window tests with two independent helpers. The handler logs a word for each callback
 * before acting on it, and public flags set by the test decide some of its answers. The picture
 * class converts four colours to YUV once, fills its planes from them, lends those planes out as
 * frames and converts the same rounded values back, so a test can compare a pixel read by RgbAt
 * with Shown through Near.
 */
#include "tests/support/RealWndRig.h"

#include "platform/soui/core/SObjectFactory.h"

#include <algorithm>
#include <cmath>

using namespace SOUI;

namespace
{
const wchar_t* const kRealClass = L"VNSMTESTREALWND";

void RegisterRealClass()
{
    static const bool done = []
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = kRealClass;
        return RegisterClassW(&wc) != 0;
    }();
    (void)done;
}

int Clamp(double v)
{
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}
} // namespace

HWND FakeRealWndHandler::OnRealWndCreate(SRealWnd*)
{
    calls.push_back("create");
    if (refuse)
        return nullptr;
    RegisterRealClass();
    // WS_POPUP without WS_VISIBLE keeps the window hidden and needs no parent. A refused creation
    // is logged but adds nothing to made.
    HWND h = CreateWindowExW(0, kRealClass, L"real", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    made.push_back(h);
    return h;
}

void FakeRealWndHandler::OnRealWndDestroy(SRealWnd* w)
{
    calls.push_back("destroy");
    if (destroyOnRelease)
        DestroyWindow(w->GetRealHwnd(FALSE));
}

BOOL FakeRealWndHandler::OnRealWndInit(SRealWnd*)
{
    calls.push_back("init");
    return FALSE;
}

BOOL FakeRealWndHandler::OnRealWndSize(SRealWnd*)
{
    calls.push_back("size");
    return FALSE;
}

BOOL FakeRealWndHandler::OnRealWndPosition(SRealWnd*, const CRect&)
{
    calls.push_back("position");
    return placeItself ? TRUE : FALSE;
}

CAutoRefPtr<FakeRealWndHandler> MakeHandler()
{
    CAutoRefPtr<FakeRealWndHandler> h;
    h.Attach(new FakeRealWndHandler);
    return h;
}

BOOL SHoleRealWnd::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SRealWnd::IsClass(name);
}

void SHoleRealWnd::OnPaint(IRenderTarget* rt)
{
    rt->ClearRect(GetWindowRect(), 0x010000FF);
}

void RegisterRealWndClasses()
{
    SObjectFactory& f = SObjectFactory::Get();
    if (!f.IsRegistered(SRealWnd::GetClassName()))
        f.Register<SRealWnd>(1, L"window");
    if (!f.IsRegistered(SHoleRealWnd::GetClassName()))
        f.Register<SHoleRealWnd>(1, L"realwnd");
}

// Chroma planes have half the size rounded up, so width 5 gives 3 columns. m_v takes its size from
// m_u, which is declared before it and so is already built.
YuvQuadrants::YuvQuadrants(int width, int height, const std::array<Rgb, 4>& colours)
    : m_w(width), m_h(height), m_y(static_cast<size_t>(width) * height),
      m_u(static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2)), m_v(m_u.size())
{
    for (int i = 0; i < 4; ++i)
    {
        const Rgb c = colours[i];
        // Pure red (255,0,0) becomes Y 76, U 85 and V 255: its V comes to 255.5, rounds to 256 and
        // is held by Clamp.
        m_yuv[i] = {Clamp(0.299 * c.r + 0.587 * c.g + 0.114 * c.b),
                    Clamp(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b),
                    Clamp(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b)};
    }
    auto quadrant = [&](int x, int y, int w, int h) { return (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m_y[static_cast<size_t>(y) * width + x] = static_cast<std::uint8_t>(m_yuv[quadrant(x, y, width, height)][0]);
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
        {
            // A chroma sample covers two luma columns and rows and takes the quadrant of its top
            // left pixel. At width 6 the right half starts at column 3, yet that column shares the
            // left half's chroma, so compare colours away from the seams.
            const auto& q = m_yuv[quadrant(x * 2, y * 2, width, height)];
            m_u[static_cast<size_t>(y) * cw + x] = static_cast<std::uint8_t>(q[1]);
            m_v[static_cast<size_t>(y) * cw + x] = static_cast<std::uint8_t>(q[2]);
        }
}

// The frame borrows the planes, so this object must outlive it; the lambda holds its own share of
// the counter.
SdlVideoFrame YuvQuadrants::Frame(std::shared_ptr<std::atomic<int>> released) const
{
    SdlVideoFrame f;
    f.format = SDL_PIXELFORMAT_IYUV;
    f.width = m_w;
    f.height = m_h;
    f.planes[0] = m_y.data();
    f.planes[1] = m_u.data();
    f.planes[2] = m_v.data();
    f.pitches[0] = m_w;
    f.pitches[1] = f.pitches[2] = (m_w + 1) / 2;
    f.yuvMode = SDL_YUV_CONVERSION_JPEG;
    if (released)
        f.release = [released] { ++*released; };
    return f;
}

// Works from the rounded values, so their loss is included: red (255,0,0) comes back as (254,0,0).
Rgb YuvQuadrants::Shown(int i) const
{
    const double y = m_yuv[i][0], u = m_yuv[i][1] - 128.0, v = m_yuv[i][2] - 128.0;
    return Rgb{Clamp(y + 1.402 * v), Clamp(y - 0.344136 * u - 0.714136 * v), Clamp(y + 1.772 * u)};
}

Rgb RgbAt(const std::vector<std::uint32_t>& argb, int width, int x, int y)
{
    const std::uint32_t p = argb[static_cast<size_t>(y) * width + x];
    return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string ToString(const Rgb& c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}
