// Part controls: content from "src", forwarding of host messages through part handlers, and
// the caption's drag modes.
#include "ui/dialogs/SCtrlPart.h"
#include "ui/dialogs/SDlgBaseWnd.h"

#include "platform/soui/res/IResProvider.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "tests/ui/dialogs/DialogKitFixture.h"
#include "tests/ui/dialogs/XmlWnd.h"
#include "utility/TextConv.h"

#include <filesystem>
#include <fstream>

using namespace SOUI;

namespace
{
// A handler that records what reaches it and, when told, marks messages handled.
class Recorder : public ISCtrlPartHandler
{
public:
    // With takes set, the messages recorded through OnCommand, OnMessage and OnCopyData are also
    // marked handled. Without it the handler only listens, and the host can offer the message to
    // the next part.
    Recorder(SHostWnd* host, SCtrlPart* part, bool takes) : ISCtrlPartHandler(host, part), m_takes(takes) {}
    // Logged under WM_INITDIALOG so that the start of the handler shows up in the same list as the
    // messages.
    void OnInit() override { log.push_back(WM_INITDIALOG); }
    void OnCommand(UINT, int id, HWND) override
    {
        log.push_back(WM_COMMAND);
        lastId = id;
        Take();
    }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        log.push_back(msg);
        Take();
        return 42;
    }
    LRESULT OnCopyData(WPARAM, LPARAM) override
    {
        log.push_back(WM_COPYDATA);
        Take();
        return 0;
    }
    std::vector<UINT> log;
    int lastId = 0;

private:
    // The handled mark is set on the part, not given back as a return value, so a callback that
    // skips this call leaves the message open for later parts.
    void Take()
    {
        if (m_takes)
            GetPart()->SetMsgHandled(TRUE);
    }
    bool m_takes;
};

class Parts : public DialogKitTest
{
protected:
    void SetUp() override
    {
        DialogKitTest::SetUp();
        // The process id in the folder name keeps test processes that run side by side from
        // writing to or removing the same files.
        dir = std::filesystem::temp_directory_path() / ("parts-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        Write("first.xml", LR"(<include><window name="a1"/><window name="a2"/><window name="a3"/></include>)");
        Write("second.xml", LR"(<include><window name="b1"/><window name="b2"/></include>)");
        // An index line holds type, name and file. The two layouts get different types on purpose,
        // so the test can tell the default type from one written before the colon.
        std::ofstream(dir / "uires.idx") << "LAYOUT first first.xml\nLAYOUTGLOBAL second second.xml\n";
        CAutoRefPtr<IResProvider> files;
        ASSERT_EQ(CreateResProvider(RES_FILE, &files), S_OK);
        // The path travels as a pointer inside a WPARAM. The temporary wide string behind it lives
        // until the end of this full expression, so the pointer is good for the Init call only.
        ASSERT_TRUE(files->Init(reinterpret_cast<WPARAM>(dir.wstring().c_str()), 0));
        SUiContext::Get().Providers().AddResProvider(files);
    }
    void TearDown() override
    {
        // The kit goes down first and the folder after it, so the resource files are still on disk
        // while the fixture cleans up.
        DialogKitTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    void Write(const char* name, const wchar_t* xml)
    {
        std::ofstream out(dir / name);
        const std::string text = WideToUtf8(xml);
        out << text;
    }
    // Reads the child names in child order, so comparing the lists checks both which children are
    // there and how they are ordered.
    static std::vector<SStringW> Names(SWindow* w)
    {
        std::vector<SStringW> names;
        for (SWindow* c : w->Children())
            names.push_back(c->GetName());
        return names;
    }
    std::filesystem::path dir;
};
} // namespace

// One part goes through four sources. The first two loads replace the children, from three to two,
// while a missing layout and an empty source both leave b1 and b2 in place.
TEST_F(Parts, SourceReplacesEveryChildAndAFailedLoadKeepsThem)
{
    XmlWnd wnd(LR"(<SOUI title="h" width="300" height="200"><root><part name="p" src="first"/></root></SOUI>)");
    ASSERT_TRUE(wnd.Create());
    auto* part = wnd.FindChildByName<SCtrlPart>(L"p");
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->IsClass(L"captionex"));
    EXPECT_TRUE(part->IsClass(L"caption"));
    EXPECT_EQ(Names(part), (std::vector<SStringW>{L"a1", L"a2", L"a3"})) << "no colon: type LAYOUT";
    // The attribute name in capitals and the type in small letters show that neither is matched by
    // case.
    part->SetAttribute(L"SRC", L"layoutglobal:second", FALSE);
    EXPECT_EQ(Names(part), (std::vector<SStringW>{L"b1", L"b2"})) << "type before the colon, any case";
    EXPECT_EQ(part->GetSource(), L"layoutglobal:second");
    part->SetAttribute(L"src", L"LAYOUT:missing", FALSE);
    EXPECT_EQ(Names(part), (std::vector<SStringW>{L"b1", L"b2"}));
    part->SetAttribute(L"src", L"", FALSE);
    EXPECT_EQ(Names(part), (std::vector<SStringW>{L"b1", L"b2"}));
}

TEST_F(Parts, ForwardingStopsAtThePartThatHandlesIt)
{
    XmlWnd wnd(LR"(<SOUI title="h" width="300" height="200">
      <root><part name="p1"/><part name="p2"/></root></SOUI>)");
    ASSERT_TRUE(wnd.Create());
    auto* p1 = wnd.FindChildByName<SCtrlPart>(L"p1");
    auto* p2 = wnd.FindChildByName<SCtrlPart>(L"p2");
    Recorder passes(&wnd, p1, false), takes(&wnd, p2, true);
    p1->SetPartHandler(&passes);
    p2->SetPartHandler(&takes);
    // The parts are not yet added to the host here, so this entry can only come from
    // SetPartHandler.
    EXPECT_EQ(passes.log, std::vector<UINT>{WM_INITDIALOG}) << "binding starts the handler";
    wnd.AddPartWnd(p1);
    wnd.AddPartWnd(p2);

    struct Case
    {
        UINT msg;
        // For WM_COMMAND the low word of wParam is the id and the high word the notification code,
        // so 77 arrives in OnCommand as id 77 with code 0.
        WPARAM wParam;
    } cases[] = {{WM_USER + 5, 0}, {WM_COMMAND, 77}, {WM_COPYDATA, 0}};
    for (const Case& c : cases)
    {
        // Both logs are emptied before each send, so that the comparison below sees exactly one
        // message, delivered once.
        passes.log.clear();
        takes.log.clear();
        SendMessageW(wnd.m_hWnd, c.msg, c.wParam, 0);
        EXPECT_EQ(passes.log, std::vector<UINT>{c.msg}) << "the first part lets it go on";
        EXPECT_EQ(takes.log, std::vector<UINT>{c.msg}) << "and the second takes it";
    }
    EXPECT_EQ(takes.lastId, 77);
    // Parts in the other order: the first one takes it, the later one never sees it.
    wnd.ClearPartWnds();
    // Parts are asked in the order they were added, so swapping the two calls is enough to put the
    // taking handler first.
    wnd.AddPartWnd(p2);
    wnd.AddPartWnd(p1);
    passes.log.clear();
    SendMessageW(wnd.m_hWnd, WM_USER + 6, 0, 0);
    EXPECT_TRUE(passes.log.empty());
    // A timer is not the handler's unless it says so.
    takes.log.clear();
    // Starts as TRUE so that the check proves the part cleared it. This handler marks what reaches
    // OnMessage, so a timer passed on that way would have left it TRUE.
    BOOL handled = TRUE;
    p2->SendSwndMessage(WM_TIMER, 9, 0, &handled);
    EXPECT_FALSE(handled);
}

TEST_F(Parts, DragModeZeroMovesOnlyTheControl)
{
    XmlWnd wnd(LR"(<SOUI title="h" width="300" height="200"><root><captionex name="c" pos="10,10" size="50,30"/></root></SOUI>)");
    ASSERT_TRUE(wnd.CreateEx(nullptr, WS_POPUP, 0, 100, 100, 0, 0));
    ShowWindow(wnd.m_hWnd, SW_SHOWNORMAL);
    kit->Pump();
    auto* caption = wnd.FindChildByName<SCaptionEx>(L"c");
    ASSERT_NE(caption, nullptr);
    caption->SetDragMode(0);
    RECT before;
    GetWindowRect(wnd.m_hWnd, &before);
    // Mouse positions are packed with y in the high word and x in the low word: the press is at
    // 20,20 and the move goes to 30,25.
    caption->SendSwndMessage(WM_LBUTTONDOWN, MK_LBUTTON, (20 << 16) | 20);
    caption->SendSwndMessage(WM_MOUSEMOVE, MK_LBUTTON, (25 << 16) | 30);
    caption->SendSwndMessage(WM_LBUTTONUP, 0, (25 << 16) | 30);
    // The pointer went 10 right and 5 down, so the control goes from 10,10 to 20,15. With its size
    // of 50 by 30 kept, the far corner is 70,45.
    EXPECT_EQ(caption->GetWindowRect(), CRect(20, 15, 70, 45));
    RECT after;
    GetWindowRect(wnd.m_hWnd, &after);
    EXPECT_EQ(after.left, before.left) << "the host stays";
    // A double click does nothing; another mode swallows the mouse.
    caption->SendSwndMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    EXPECT_FALSE(IsZoomed(wnd.m_hWnd));
    caption->SetDragMode(5);
    // Starts as FALSE, so a TRUE afterwards must have been set while the press was being
    // delivered.
    BOOL handled = FALSE;
    caption->SendSwndMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0, &handled);
    EXPECT_TRUE(handled);
}

// The press goes in as an SDL event, not as a message to the caption, so the whole way from the
// window system to the host's move loop is covered.
TEST_F(Parts, DefaultModeDragsTheHostThroughTheKitsMoveLoop)
{
    XmlWnd wnd(LR"(<SOUI title="h" width="300" height="200"><root><captionex name="c" pos="0,0" size="300,30"/></root></SOUI>)");
    ASSERT_TRUE(wnd.CreateEx(nullptr, WS_POPUP, 0, 100, 100, 0, 0));
    ShowWindow(wnd.m_hWnd, SW_SHOWNORMAL);
    kit->Pump();
    kit->Move(&wnd, 50, 10);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = 50;
    e.button.y = 10;
    // SDL events name their window by an SDL id, so the host's handle is first mapped to its SDL
    // window. With another id the press would not belong to this host.
    e.button.windowID = SDL_GetWindowID(SdlWindowSystem::Instance().SdlWindowOf(wnd.m_hWnd));
    SdlWindowSystem::Instance().HandleEvent(e);
    kit->Pump();
    // The drag is under way although Pump has returned, so the moves that follow can be fed in
    // from the test itself.
    EXPECT_TRUE(wnd.IsSizingOrMoving());
    kit->Move(&wnd, 80, 30);
    RECT r;
    GetWindowRect(wnd.m_hWnd, &r);
    // The pointer goes from 50,10 to 80,30, which is 30 right and 20 down, so the host goes from
    // 100,100 to 130,120.
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 120);
}
