#pragma once
// For tests of real windows in kit hosts: a real-window handler that makes plain platform/win
// windows and records what it is asked, a "realwnd" with the see-through clear of the program's
// control (alpha 1 red, replacing the pixels), and YUV pictures of four coloured quadrants.
#include "platform/soui/controls/SRealWnd.h"
#include "platform/soui/sdl/SdlVideoFrame.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FakeRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler>
{
public:
    HWND OnRealWndCreate(SOUI::SRealWnd* w) override;
    void OnRealWndDestroy(SOUI::SRealWnd* w) override;
    BOOL OnRealWndInit(SOUI::SRealWnd* w) override;
    BOOL OnRealWndSize(SOUI::SRealWnd* w) override;
    BOOL OnRealWndPosition(SOUI::SRealWnd* w, const SOUI::CRect& rc) override;

    bool refuse = false;        // OnRealWndCreate gives no window
    bool placeItself = false;   // OnRealWndPosition answers TRUE
    bool destroyOnRelease = true;
    std::vector<std::string> calls; // "create", "destroy", "init", "size", "position"
    std::vector<HWND> made;
};

// A new handler owned by the returned pointer alone.
SOUI::CAutoRefPtr<FakeRealWndHandler> MakeHandler();

// "holewnd": a realwnd that clears its place to the see-through colour before its children.
class SHoleRealWnd : public SOUI::SRealWnd
{
public:
    static const wchar_t* GetClassName() { return L"holewnd"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

protected:
    void OnPaint(SOUI::IRenderTarget* rt) override;
};

// Registers "realwnd" and "holewnd" with the factory (once per process).
void RegisterRealWndClasses();

struct Rgb
{
    int r, g, b;
};

// A picture in IYUV whose quadrants (top left, top right, bottom left, bottom right) have the
// given colours, converted with the full-range (JPEG) matrix. Frames share the planes; the
// counters tell how many were handed and released.
class YuvQuadrants
{
public:
    YuvQuadrants(int width, int height, const std::array<Rgb, 4>& colours);
    // A frame that counts its release (the planes stay this object's).
    SOUI::SdlVideoFrame Frame(std::shared_ptr<std::atomic<int>> released = nullptr) const;
    // The colour SDL shows for quadrant i (the YUV values converted back).
    Rgb Shown(int quadrant) const;
    int Width() const { return m_w; }
    int Height() const { return m_h; }

private:
    int m_w, m_h;
    std::vector<std::uint8_t> m_y, m_u, m_v;
    std::array<std::array<int, 3>, 4> m_yuv{};
};

// Pixel helpers over ARGB8888 read-backs.
Rgb RgbAt(const std::vector<std::uint32_t>& argb, int width, int x, int y);
bool Near(const Rgb& a, const Rgb& b, int tolerance);
std::string ToString(const Rgb& c);
