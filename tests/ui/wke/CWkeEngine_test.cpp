// The engine starts with the first page a web view loads, not when it is made. Without a usable
// engine library: the entries are bound by name with one box per missing entry, and a web view's
// load then fails at once instead of leaving its owner waiting.
#include "ui/wke/CWkeEngine.h"

#include "platform/win/MessageBox.h"
#include "tests/support/KitFixture.h"
#include "ui/UiMessageIds.h"
#include "ui/startup/ProgramClasses.h"
#include "ui/wke/SWkeWebkit.h"

#include <gtest/gtest.h>

#include <set>

using namespace SOUI;

namespace
{
class StateHost : public SHostWnd
{
public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override
    {
        if (uMsg == UM_WKE_LOAD_STATE)
        {
            states.push_back(static_cast<int>(static_cast<LONG_PTR>(wParam)));
            return TRUE;
        }
        return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
    std::vector<int> states;
};

struct Codes
{
    std::vector<int> codes;
    bool On(EventArgs* e)
    {
        codes.push_back(static_cast<EventWkeNotify*>(e)->code);
        return false;
    }
};

TEST(CWkeEngine, WithoutAUsableLibraryNothingWaitsForAPage)
{
    KitFixture kit;
    ASSERT_TRUE(kit.Started());
    RegisterProgramClassesBeforeWebEngine();
    RegisterProgramClassesAfterWebEngine();
    const struct
    {
        const wchar_t* library;
        bool bound;
        size_t boxes;
    } cases[] = {
        {L"vnsm_no_such_engine.dll", false, 0},
        {L"vnsm_noexport.dll", false, 0},     // no wkeInitializeEx: nothing is bound, nothing said
        {L"vnsm_partialwke.dll", true, 48},   // every entry but the two it has
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(S_CW2A(c.library));
        std::vector<MessageBoxService::Call> boxes;
        auto previous = MessageBoxService::SetHandler(
            [&boxes](const MessageBoxService::Call& call)
            {
                boxes.push_back(call);
                return IDOK;
            });
        {
            // Made at start-up, the engine only names its library: nothing is loaded or said yet,
            // nor for a web view that has no page to show.
            CWkeEngine engine(c.library);
            EXPECT_EQ(CWkeEngine::Api(), nullptr);
            StateHost host;
            SXmlDoc layout;
            ASSERT_TRUE(layout.LoadString(L"<SOUI width=\"200\" height=\"100\"><root>"
                                          L"<wkeWebkit name=\"web\" pos=\"0,0,-0,-0\"/></root></SOUI>"));
            ASSERT_TRUE(host.InitFromXml(layout.Root()));
            ASSERT_NE(host.CreateEx(nullptr, WS_POPUP, 0, 0, 0, 0, 0), nullptr);
            auto* web = host.FindChildByName<SWkeWebkit>(L"web");
            ASSERT_NE(web, nullptr);
            kit.Pump();
            EXPECT_EQ(CWkeEngine::Api(), nullptr);
            EXPECT_TRUE(boxes.empty());

            // The first page starts it.
            Codes codes;
            web->subscribeEvent(EVT_WKE_NOTIFY, Subscriber(&Codes::On, &codes));
            web->SetAttribute(L"url", L"http://127.0.0.1:9/", FALSE);
            EXPECT_EQ(CWkeEngine::Api() != nullptr, c.bound);
            ASSERT_EQ(boxes.size(), c.boxes);
            std::set<std::wstring> captions;
            for (const auto& b : boxes)
            {
                EXPECT_EQ(b.text, L"wke api not found");
                captions.insert(b.caption);
            }
            EXPECT_EQ(captions.size(), c.boxes) << "one box per missing entry";
            if (c.boxes)
            {
                EXPECT_EQ(captions.count(L"wkeCreateWebView"), 1u);
                EXPECT_EQ(captions.count(L"jsBindFunction"), 1u);
                EXPECT_EQ(captions.count(L"wkeInitializeEx"), 0u);
            }
            EXPECT_EQ(web->GetWebView(), nullptr);
            kit.Pump();
            EXPECT_EQ(host.states, std::vector<int>{SWkeWebkit::kFailed});
            EXPECT_EQ(codes.codes, std::vector<int>{WKE_NOTIFY_FAILED});
            EXPECT_FALSE(web->IsTimerActive());
            // Started once: a second page asks nothing again.
            web->SetAttribute(L"url", L"http://127.0.0.1:9/other", FALSE);
            EXPECT_EQ(boxes.size(), c.boxes);
        }
        EXPECT_EQ(CWkeEngine::Api(), nullptr);
        MessageBoxService::SetHandler(previous);
    }
}

TEST(SWkeWebkit, InputFlagsAndCursorsMapToTheEngines)
{
    const struct
    {
        WPARAM keys;
        unsigned int flags;
    } mouse[] = {{0, 0},
                 {MK_CONTROL, WKE_CONTROL},
                 {MK_SHIFT, WKE_SHIFT},
                 {MK_LBUTTON, WKE_LBUTTON},
                 {MK_MBUTTON, WKE_MBUTTON},
                 {MK_RBUTTON, WKE_RBUTTON},
                 {MK_CONTROL | MK_LBUTTON | MK_RBUTTON, WKE_CONTROL | WKE_LBUTTON | WKE_RBUTTON}};
    for (const auto& m : mouse)
        EXPECT_EQ(SWkeWebkit::MouseFlags(m.keys), m.flags) << m.keys;
    EXPECT_EQ(SWkeWebkit::KeyFlags(0), 0u);
    EXPECT_EQ(SWkeWebkit::KeyFlags(LPARAM(1) << 30), unsigned(WKE_REPEAT));
    EXPECT_EQ(SWkeWebkit::KeyFlags(LPARAM(1) << 24), unsigned(WKE_EXTENDED));
    const struct
    {
        std::vector<int> types;
        const wchar_t* name;
    } cursors[] = {{{0, 20, 28, 30, -1}, L"arrow"}, {{1}, L"cross"},   {{2}, L"hand"},
                   {{3}, L"ibeam"},                 {{4}, L"wait"},    {{5}, L"help"},
                   {{6, 13, 15, 19}, L"sizewe"},    {{7, 10, 14, 18}, L"sizens"},
                   {{8, 12, 16}, L"sizenesw"},      {{9, 11, 17}, L"sizenwse"}, {{29}, L"sizeall"}};
    for (const auto& c : cursors)
        for (int t : c.types)
            EXPECT_STREQ(SWkeWebkit::CursorNameOf(t), c.name) << t;
}
} // namespace
