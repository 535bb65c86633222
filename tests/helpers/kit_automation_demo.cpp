// A small kit program for the automation test: a window with a counter that a click raises,
// driven only through VNSM_AUTOMATION (the counter is blue, for the saved picture; a line below it
// is too long for the window). Prints "ready" once it listens.
#include "platform/soui/core/SAutomation.h"
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/sdl/SdlWindowSystem.h"

#include <cstdio>

using namespace SOUI;

namespace
{
int g_count = 0;
SWindow* g_counter = nullptr;

bool OnClick(EventArgs*)
{
    g_counter->SetWindowText(std::to_wstring(++g_count));
    return true;
}
} // namespace

int main()
{
    if (!SdlWindowSystem::Instance().Start())
        return 1;
    SXmlDoc doc;
    doc.LoadString(L"<SOUI title=\"计数器\" width=\"200\" height=\"100\"><root layout=\"vbox\">"
                   L"<window name=\"counter\" size=\"-2,50\" text=\"0\" colorBkgnd=\"#3366cc\"/>"
                   L"<window name=\"hidden\" size=\"-2,20\" show=\"0\"/>"
                   L"<window name=\"off\" size=\"-2,20\" enable=\"0\" text=\"Far more text than two hundred pixels hold\"/>"
                   L"</root></SOUI>");
    SHostWnd host;
    if (!host.InitFromXml(doc.Root()) || !host.CreateEx(nullptr, WS_POPUP, 0, 50, 60, 0, 0))
        return 1;
    ShowWindow(host.m_hWnd, SW_SHOWNORMAL);
    g_counter = host.FindChildByName(L"counter");
    g_counter->subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&OnClick));
    if (!SAutomation::StartFromEnvironment())
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    SMessageLoop loop;
    const int code = loop.Run(); // SIGTERM ends it
    SAutomation::Stop();
    host.DestroyWindow();
    SdlWindowSystem::Instance().Stop();
    return code;
}
