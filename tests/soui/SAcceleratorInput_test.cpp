// Accelerators through the SDL input path (dummy driver): Esc's key down and its character.
#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/core/SMessageLoop.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/VirtualKeys.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

using namespace SOUI;

namespace
{
// Notes each key down and character in heard before passing the message on, so the list shows what
// arrived even if the base class consumes it.
class SCharCtl : public SWindow
{
public:
    static const wchar_t* GetClassName() { return L"charctl"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    std::vector<std::pair<UINT, WPARAM>> heard;

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (msg == WM_KEYDOWN || msg == WM_CHAR)
            heard.push_back({msg, wParam});
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    }
};

struct Clicks
{
    int n = 0;
    // The comparison adds 1 for btn_close and 0 for another sender, so a stray command cannot
    // raise the count.
    bool On(EventArgs* e)
    {
        n += e->nameFrom == L"btn_close";
        return true;
    }
};
} // namespace

TEST(AcceleratorInput, EscFiresTheCloseButtonAndItsCharacterNeverReachesTheFocusedControl)
{
    // The last argument, 0, keeps a driver already set in the environment. This has to run before
    // Start, since SDL reads the variable when video is initialised.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    SUiContext::Reset();
    SObjectFactory::Get().Register<SCharCtl>(1, L"window");
    ASSERT_TRUE(SdlWindowSystem::Instance().Start());
    MessageCore::ResetKeyStates();
    {
        // The inner scope ends the host's life before the window system stops and the context is
        // reset.
        SHostWnd host;
        SXmlDoc doc;
        ASSERT_TRUE(doc.LoadString(L"<SOUI width=\"100\" height=\"60\"><root>"
                                   L"<charctl name=\"edit\" size=\"20,20\" focusable=\"1\"/>"
                                   L"<window name=\"btn_close\" accel=\"esc\"/></root></SOUI>"));
        ASSERT_TRUE(host.InitFromXml(doc.Root()));
        ASSERT_TRUE(host.CreateEx(nullptr, WS_POPUP, 0, 10, 10, 0, 0));
        ShowWindow(host.m_hWnd, SW_SHOWNORMAL);
        auto* edit = host.FindChildByName<SCharCtl>(L"edit");
        host.SetFocus(edit);
        Clicks clicks;
        host.GetRoot()->subscribeEvent(EVT_CMD, Subscriber(&Clicks::On, &clicks));
        // Escape goes first, so a leaked character 27 would show up in heard ahead of Enter's two
        // entries.
        const struct
        {
            SDL_Keycode sym;
            SDL_Scancode scan;
        } keys[] = {{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE}, {SDLK_RETURN, SDL_SCANCODE_RETURN}};
        for (const auto& k : keys)
        {
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.windowID = SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(host.m_hWnd));
            e.key.keysym.sym = k.sym;
            e.key.keysym.scancode = k.scan;
            SdlWindowSystem::Instance().HandleEvent(e);
            // The same event is sent again as the key up; only its type changes, so window and key
            // still match.
            e.type = SDL_KEYUP;
            SdlWindowSystem::Instance().HandleEvent(e);
            int code = 0;
            // Delivers what is queued for this key before the next one is fed in and before the
            // expectations read the results.
            SMessageLoop::PumpPending(&code);
        }
        EXPECT_EQ(clicks.n, 1);
        // Enter has no accelerator here: its down and its character reach the control.
        EXPECT_EQ(edit->heard, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13}}));
        host.DestroyWindow();
    }
    SdlWindowSystem::Instance().Stop();
    SUiContext::Reset();
}
