/*
 * Supplies tests with a PNG rendered in memory, a loopback port without a listener and a tolerant
 * pixel comparison. The functions share no state, but GreenSquarePng needs SUiContext to have its
 * render factory already.
 */
#include "tests/support/WebTestPages.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SUiContext.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace SOUI;

std::string GreenSquarePng()
{
    CAutoRefPtr<IRenderTarget> rt;
    SUiContext::Get().RenderFactory()->CreateRenderTarget(&rt, 64, 64);
    rt->FillSolidRect(CRect(0, 0, 64, 64), RGBA(0x20, 0xA0, 0x40, 255));
    std::vector<BYTE> png;
    EXPECT_EQ(rt->GetCurrentBitmap()->SaveToMemory(png, ImageFormat::PNG), S_OK);
    return std::string(png.begin(), png.end());
}

int ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the kernel pick a free one; getsockname then reads back its
    // choice.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd); // nobody listens there now
    return ntohs(a.sin_port);
}

bool NearColour(COLORREF c, int r, int g, int b)
{
    // For example, a wanted 32 accepts 24 to 40.
    auto close = [](int x, int y) { return std::abs(x - y) <= 8; };
    return close(GetRValue(c), r) && close(GetGValue(c), g) && close(GetBValue(c), b);
}
