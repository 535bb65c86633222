/*
 * Builds window trees from markup held in strings and checks how they are searched, changed, laid
 * out and notified. Layout parts and translators go through the shared SUiContext, so they must be
 * registered before the tree or text that uses them is asked for, and the fixture resets that
 * context around each test. The layout tests first give the root a size with Move. After that, a
 * changed attribute or visibility shows in the rectangles only once a layout has run, while events
 * travel from the sender up through its parents.
 */
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/core/SWindow.h"
#include "platform/soui/res/SResProviderFiles.h"
#include "platform/soui/res/SUiContext.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

using namespace SOUI;

namespace
{
class SWindowTest : public ::testing::Test
{
protected:
    // The context is reached through a static Get(), so providers and translators added by one
    // test would otherwise still be there in the next. The second reset does the same for tests
    // outside this fixture.
    void SetUp() override { SUiContext::Reset(); }
    void TearDown() override { SUiContext::Reset(); }

    // The root is a plain SWindow whatever its element is called; only the elements inside it
    // choose a class by name. The document is gone when this returns, and a failed load is
    // reported but does not end the test.
    std::unique_ptr<SWindow> Build(const wchar_t* xml)
    {
        SXmlDoc doc;
        EXPECT_TRUE(doc.LoadString(xml));
        auto root = std::make_unique<SWindow>();
        EXPECT_TRUE(root->InitFromXml(doc.Root()));
        return root;
    }
    // Rectangles are compared as text so that a failure prints the coordinates.
    static std::string Show(const CRect& r)
    {
        return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom) + ")";
    }
};

// Notes who sent each event and, with stop set, keeps it from going further up. The subscription
// holds a pointer to this object, so it has to outlive the events fired at it.
struct Clicks
{
    std::vector<std::pair<int, SStringW>> seen;
    bool stop = false;
    bool On(EventArgs* e)
    {
        seen.push_back({e->idFrom, e->nameFrom});
        if (stop)
            e->bubbleUp = false;
        return true;
    }
};

// Destroys a window from inside a handler. When it is subscribed to the victim itself, the sender
// disappears while its own event is still being delivered. The victim pointer is dead afterwards,
// so the handler may run only once.
struct Destroyer
{
    SWindow* parent;
    SWindow* victim;
    bool On(EventArgs*)
    {
        parent->DestroyChild(victim);
        return true;
    }
};
} // namespace

TEST_F(SWindowTest, ATreeFromXmlIsFoundByNameAndIdAndHiddenThroughItsAncestors)
{
    ScratchDir dir;
    // An index line gives type, name and file; the part is then addressed as "layout:part".
    std::ofstream(dir.Path() / "uires.idx") << "LAYOUT part part.xml\n";
    std::ofstream(dir.Path() / "part.xml") << "<include><window name=\"from_part\" id=\"7\"/></include>";
    CAutoRefPtr<SResProviderFiles> files;
    // Attach takes over the reference the new object starts with, so the pointer's release
    // balances it.
    files.Attach(new SResProviderFiles);
    ASSERT_TRUE(files->InitFolder(S_CA2W(dir.Path().string())));
    SUiContext::Get().Providers().AddResProvider(files);

    auto root = Build(L"<root name=\"root\"><window name=\"a\" id=\"5\"/>"
                      L"<include src=\"layout:part\"/>"
                      L"<window name=\"box\" show=\"0\"><window name=\"inner\" id=\"9\"/></window>"
                      L"<unknownthing name=\"skipped\"/></root>");
    // The three are "a", "from_part" and "box". The include element leaves no window of its own,
    // and "inner" is a grandchild.
    ASSERT_EQ(root->Children().size(), 3u) << "an unknown element makes no window";
    EXPECT_EQ(root->FindChildByName(L"a")->GetID(), 5);
    ASSERT_NE(root->FindChildByName(L"from_part"), nullptr) << "include puts the part's children in place";
    EXPECT_EQ(root->Children()[1]->GetName(), L"from_part");
    EXPECT_EQ(root->FindChildByID(9)->GetName(), L"inner");
    EXPECT_EQ(root->FindChildByName(L"nothing"), nullptr);
    SWindow* inner = root->FindChildByName(L"inner");
    // With FALSE only the window's own flag is asked, with TRUE the ancestors count too.
    EXPECT_TRUE(inner->IsVisible(FALSE));
    EXPECT_FALSE(inner->IsVisible(TRUE)) << "its parent is hidden";
}

namespace
{
// Counts the window itself as well as everything beneath it.
int CountNamed(const SWindow* w, const SStringW& name)
{
    int n = w->GetName() == name ? 1 : 0;
    for (const SWindow* c : w->Children())
        n += CountNamed(c, name);
    return n;
}

// A window without children has depth 1.
int Depth(const SWindow* w)
{
    int deepest = 0;
    for (const SWindow* c : w->Children())
        deepest = std::max(deepest, Depth(c));
    return deepest + 1;
}
} // namespace

TEST_F(SWindowTest, ALayoutThatIncludesItselfIsExpandedOnceAndTheRestStands)
{
    ScratchDir dir;
    std::ofstream(dir.Path() / "uires.idx") << "LAYOUT self self.xml\nLAYOUT ping ping.xml\nLAYOUT pong pong.xml\n";
    // Itself inside a child window, and a pair that include each other under other spellings.
    std::ofstream(dir.Path() / "self.xml")
        << "<include><window name=\"self_part\"><include src=\"layout:self\"/></window></include>";
    std::ofstream(dir.Path() / "ping.xml") << "<include><window name=\"ping\"/><include src=\"layout:pong\"/></include>";
    std::ofstream(dir.Path() / "pong.xml") << "<include><window name=\"pong\"/><include src=\"Layout:PING\"/></include>";
    CAutoRefPtr<SResProviderFiles> files;
    files.Attach(new SResProviderFiles);
    ASSERT_TRUE(files->InitFolder(S_CA2W(dir.Path().string())));
    SUiContext::Get().Providers().AddResProvider(files);

    auto root = Build(L"<root><include src=\"layout:self\"/><include src=\"layout:ping\"/>"
                      L"<window name=\"after\"/><include src=\"layout:self\"/></root>");
    // Inside "self_part" the part is still being expanded, so its include of itself adds nothing.
    // The last include in the root comes after the first has finished, and is expanded again.
    EXPECT_EQ(CountNamed(root.get(), L"self_part"), 2) << "once for each include in the root";
    EXPECT_EQ(CountNamed(root.get(), L"ping"), 1);
    // Ping brings in pong, and pong's include of "Layout:PING" is recognised as the part already
    // open although the case differs.
    EXPECT_EQ(CountNamed(root.get(), L"pong"), 1);
    EXPECT_EQ(CountNamed(root.get(), L"after"), 1);
}

TEST_F(SWindowTest, MarkupNestedPastAnyLayoutStopsBeforeTheStackRunsOut)
{
    // Far more levels than a recursive walk could survive, so the test passes only if building
    // stops early. Depth recurses too and relies on that limit.
    constexpr int kLevels = 100000;
    SStringW xml = L"<root>";
    for (int i = 0; i < kLevels; ++i)
        xml += L"<window>";
    for (int i = 0; i < kLevels; ++i)
        xml += L"</window>";
    xml += L"</root>";
    // Build expects success here: the levels beyond the limit are dropped without the whole load
    // failing.
    auto root = Build(xml.c_str());
    const int depth = Depth(root.get());
    EXPECT_GT(depth, 100) << "real layouts nest far less";
    EXPECT_LT(depth, kLevels);
}

TEST_F(SWindowTest, ChildrenMoveBetweenParentsAndComeFromRunTimeMarkup)
{
    auto root = Build(L"<window><window name=\"left\"><window name=\"item\"/></window><window name=\"right\"/></window>");
    SWindow* item = root->FindChildByName(L"item");
    SWindow* right = root->FindChildByName(L"right");
    // Inserting a window that already has a parent takes it out of the old one first; no
    // RemoveChild is needed.
    right->InsertChild(item);
    EXPECT_EQ(item->GetParent(), right);
    EXPECT_TRUE(root->FindChildByName(L"left")->Children().empty());
    EXPECT_TRUE(right->CreateChildren(L"<window name=\"late\" text=\"新\"/>"));
    EXPECT_EQ(right->Children().size(), 2u);
    EXPECT_EQ(root->FindChildByName(L"late")->GetWindowText(TRUE), L"新");
    // Unfinished markup is refused and adds nothing: the count further down is still two.
    EXPECT_FALSE(right->CreateChildren(L"<window"));
    // Moved beneath its new siblings, then after one of them.
    right->InsertChild(item, ICWND_FIRST);
    EXPECT_EQ(right->Children().front(), item);
    // The second argument is the sibling to follow. Inserting a child its parent already holds
    // only changes the order, so it must not appear twice.
    right->InsertChild(item, root->FindChildByName(L"late"));
    EXPECT_EQ(right->Children().back(), item);
    EXPECT_EQ(right->Children().size(), 2u);
    // The item is destroyed here, so from now on it is looked up by name and the old pointer is
    // left alone.
    EXPECT_TRUE(right->DestroyChild(item));
    EXPECT_EQ(root->FindChildByName(L"item"), nullptr);
}

TEST_F(SWindowTest, LayoutAttributesRelayoutAndTheScaleMessageRescales)
{
    auto root = Build(L"<window layout=\"vbox\"><window name=\"a\" size=\"-2,20\"/>"
                      L"<window name=\"b\" pos=\"0,0\" width=\"-2\" weight=\"1\"/></window>");
    // Move lays the tree out at once. A size of -2 fills the parent, "a" takes its 20 pixels of
    // height, and "b", having the only weight, gets the remaining 80.
    root->Move(CRect(0, 0, 200, 100));
    SWindow* a = root->FindChildByName(L"a");
    SWindow* b = root->FindChildByName(L"b");
    EXPECT_EQ(Show(a->GetWindowRect()), Show(CRect(0, 0, 200, 20)));
    EXPECT_EQ(Show(b->GetWindowRect()), Show(CRect(0, 20, 200, 100)));

    // The result tells what the attribute did: S_OK applied it and a layout is due, S_FALSE
    // applied it without one, and E_FAIL means a bad value or an unknown name. Case does not
    // matter in names.
    EXPECT_EQ(a->SetAttribute(L"SIZE", L"-2,30"), S_OK);
    EXPECT_EQ(root->PendingLayouts(), 1);
    EXPECT_EQ(a->SetAttribute(L"Name", L"a"), S_FALSE);
    EXPECT_EQ(a->SetAttribute(L"id", L"x1"), E_FAIL);
    EXPECT_EQ(a->SetAttribute(L"bogus", L"1"), E_FAIL);
    EXPECT_EQ(root->PendingLayouts(), 1) << "only S_OK asks for a layout";
    root->UpdateLayout();
    EXPECT_EQ(root->PendingLayouts(), 0);
    EXPECT_EQ(Show(a->GetWindowRect()), Show(CRect(0, 0, 200, 30)));

    BOOL handled = FALSE;
    root->SendSwndMessage(UM_SET_SCALE, 160, 0, &handled); // normalised to 150
    EXPECT_TRUE(handled);
    EXPECT_EQ(root->GetScale(), 150);
    // The scale message lays out by itself, without UpdateLayout: 30*150/100 = 45 for "a", while
    // the root keeps its 100 and leaves 55 for "b".
    EXPECT_EQ(Show(a->GetWindowRect()), Show(CRect(0, 0, 200, 45)));
    EXPECT_EQ(Show(b->GetWindowRect()), Show(CRect(0, 45, 200, 100)));
    a->SetVisible(FALSE);
    root->UpdateLayout();
    EXPECT_EQ(Show(b->GetWindowRect()), Show(CRect(0, 0, 200, 100))) << "a hidden child takes no place";
    // The flag is still TRUE from the scale message, so this shows that an unknown message
    // actively sets it to FALSE.
    root->SendSwndMessage(WM_USER, 0, 0, &handled);
    EXPECT_FALSE(handled);
}

TEST_F(SWindowTest, EventsBubbleUntilAHandlerStopsThemAndAHandlerMayDestroyTheSender)
{
    auto root = Build(L"<window name=\"root\"><window name=\"panel\"><window name=\"btn\" id=\"3\"/></window></window>");
    SWindow* panel = root->FindChildByName(L"panel");
    SWindow* btn = root->FindChildByName(L"btn");
    Clicks atRoot, atPanel;
    // Subscribing by the markup name "on_command" and by EVT_CMD reaches the same event.
    root->subscribeEvent(L"on_command", Subscriber(&Clicks::On, &atRoot));
    panel->subscribeEvent(EVT_CMD, Subscriber(&Clicks::On, &atPanel));
    // The same method on the same object is refused a second time; otherwise the panel would
    // record each click twice.
    EXPECT_FALSE(panel->subscribeEvent(EVT_CMD, Subscriber(&Clicks::On, &atPanel)));
    btn->FireCommand();
    ASSERT_EQ(atPanel.seen.size(), 1u);
    ASSERT_EQ(atRoot.seen.size(), 1u);
    // At the root the event still carries the id and name of the button that fired it, not those
    // of the panel it passed through.
    EXPECT_EQ(atRoot.seen[0], (std::pair<int, SStringW>{3, L"btn"}));
    atPanel.stop = true;
    btn->FireCommand();
    EXPECT_EQ(atPanel.seen.size(), 2u);
    EXPECT_EQ(atRoot.seen.size(), 1u) << "the panel stopped it";

    Destroyer d{panel, btn};
    btn->subscribeEvent(EVT_CMD, Subscriber(&Destroyer::On, &d));
    btn->FireCommand(); // must not touch the destroyed button
    EXPECT_EQ(root->FindChildByName(L"btn"), nullptr);
}

TEST_F(SWindowTest, AttributesAreLoadedAsWrittenAndTextIsTranslatedInTheRootsContext)
{
    CAutoRefPtr<ITranslator> t;
    ASSERT_EQ(SUiContext::Get().Translators().CreateTranslator(&t), S_OK);
    SXmlDoc lang;
    ASSERT_TRUE(lang.LoadString(L"<language name=\"en\"><context name=\"dlg\"><item src=\"提示\">Tip</item></context>"
                                L"</language>"));
    ASSERT_TRUE(t->Load(lang.Root()));
    SUiContext::Get().Translators().InstallTranslator(t);
    // The root's trCtx selects the "dlg" context of the language file, where the entry for this
    // text is kept; the child has no context of its own.
    auto root = Build(L"<window trCtx=\"dlg\"><window name=\"t\" text=\"提示\" data=\"42\" msgTransparent=\"1\""
                      L" enable=\"0\"/></window>");
    SWindow* w = root->FindChildByName(L"t");
    // Without an argument the translated text is returned, with TRUE the text as it was written.
    EXPECT_EQ(w->GetWindowText(), L"Tip");
    EXPECT_EQ(w->GetWindowText(TRUE), L"提示");
    EXPECT_EQ(w->GetUserData(), 42u);
    EXPECT_TRUE(w->IsMsgTransparent());
    EXPECT_TRUE(w->IsDisabled());
    EXPECT_TRUE(w->IsClass(L"window"));
}

namespace
{
struct SizeEvents
{
    std::vector<std::string> seen; // "name:cx x cy"
    bool On(EventArgs* e)
    {
        // An event of another type leaves a marker in the list, so the comparison fails with a
        // readable message instead of a crash on a null pointer.
        auto* size = dynamic_cast<EventSwndSize*>(e);
        if (!size)
            seen.push_back("not a size event");
        else
            seen.push_back(std::string(S_CW2A(e->nameFrom).c_str()) + ":" + std::to_string(size->szWnd.cx) + "x" +
                           std::to_string(size->szWnd.cy));
        return true;
    }
};
} // namespace

TEST_F(SWindowTest, ALayoutThatChangesAWindowsSizeFiresTheSizeEventOnceAndAMoveFiresNone)
{
    struct Case
    {
        const char* what;
        const wchar_t* view; // the watched window's attributes
        // Has to run the layout itself, through UpdateLayout or Move, because nothing after it
        // does.
        std::function<void(SWindow& root, SWindow& view)> change;
        std::vector<std::string> want;
    };
    // The expected sizes follow from the positions. From 10,10 to 130,90 is 120x80, a change from
    // 100x50, whereas 30,40 to 130,90 is again 100x50 and must stay silent.
    const Case cases[] = {
        {"resized by its position", L"pos=\"10,10,110,60\"",
         [](SWindow& root, SWindow& view)
         {
             view.SetAttribute(L"pos", L"10,10,130,90");
             root.UpdateLayout();
         },
         {"view:120x80"}},
        {"moved only", L"pos=\"10,10,110,60\"",
         [](SWindow& root, SWindow& view)
         {
             view.SetAttribute(L"pos", L"30,40,130,90");
             root.UpdateLayout();
         },
         {}},
        {"follows its parent's width", L"pos=\"0,0\" size=\"-2,20\"",
         [](SWindow& root, SWindow&) { root.Move(CRect(0, 0, 300, 100)); }, {"view:300x20"}},
        {"parent moved, same size", L"pos=\"0,0\" size=\"-2,20\"",
         [](SWindow& root, SWindow&) { root.Move(CRect(50, 50, 250, 150)); }, {}},
        {"laid out again unchanged", L"pos=\"10,10,110,60\"", [](SWindow& root, SWindow&) { root.UpdateLayout(); }, {}},
        // The layout skips a hidden window: it learns its new size when shown again.
        {"resized while hidden, then shown", L"pos=\"10,10,110,60\"",
         [](SWindow& root, SWindow& view)
         {
             view.SetVisible(FALSE);
             view.SetAttribute(L"pos", L"10,10,60,60");
             root.UpdateLayout();
             view.SetVisible(TRUE);
             root.UpdateLayout();
         },
         {"view:50x50"}},
        // Laid out itself it is told even while hidden (its subscriber decides what a hidden
        // window needs).
        {"hidden and laid out itself", L"pos=\"10,10,110,60\"",
         [](SWindow&, SWindow& view)
         {
             view.SetVisible(FALSE);
             view.Move(CRect(10, 10, 70, 40));
         },
         {"view:60x30"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::wstring xml = std::wstring(L"<window name=\"root\"><window name=\"view\" ") + c.view + L"/></window>";
        auto root = Build(xml.c_str());
        SWindow* view = root->FindChildByName(L"view");
        SizeEvents atView;
        // Subscribed before the root gets its size, so that the very first size event is seen as
        // well.
        view->subscribeEvent(EVT_SIZE, Subscriber(&SizeEvents::On, &atView));
        root->Move(CRect(0, 0, 200, 100));
        ASSERT_EQ(atView.seen.size(), 1u) << "the first layout gives the window its size";
        // Forgets the event of the first layout, so that only those caused by the change are
        // compared.
        atView.seen.clear();
        c.change(*root, *view);
        EXPECT_EQ(atView.seen, c.want);
    }
}
