/*
 * Photographs a private X server's root window again and again until one pixel has the wanted
 * colour, pumping the kit before each shot so that its pending drawing can go out first.
 */
#include "tests/support/ImportScreen.h"

#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlEventPump.h"

#include <chrono>

using namespace SOUI;

CAutoRefPtr<IBitmap> ImportScreenWhen(const XvfbServer& x, KitFixture& kit, const std::string& path,
                                      CPoint at, COLORREF want)
{
    CAutoRefPtr<IBitmap> shot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline)
    {
        kit.Pump();
        int status = 0;
        x.Run("import -window root png:" + path, &status);
        shot = nullptr;
        if (status == 0)
            SUiContext::Get().RenderFactory()->LoadBitmapFromFile(&shot, S_CA2W(path));
        if (shot && shot->GetPixel(at.x, at.y) == want)
            break;
        SdlEventPump::ForThisThread().Wait(50);
    }
    // After a timeout this may be a picture without the wanted pixel, so a caller still has to
    // check it.
    return shot;
}
