/*
 * Exercises the attribute, factory and event parts of the SOUI core without opening a window. A
 * probe class records the attributes that reach it and counts relayout calls, so the tests can
 * read back which values were taken, in which order, and whether loading kept the layout quiet.
 * The event tests subscribe small counters and free functions to an event set, fire it and compare
 * the tallies. The factory and the UI context are shared by the whole process, so tests that use
 * them reset or tolerate what an earlier one left behind.
 */
#include "platform/soui/core/SEvents.h"
#include "platform/soui/core/SObject.h"
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/SStylePool.h"
#include "platform/soui/res/SUiContext.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace
{
// Stands in for a control: it answers with one of three results depending on the attribute name
// and leaves a trace of what it was given. Names it does not know go to SObject.
class SProbe : public SObject
{
public:
    static const wchar_t* GetClassName() { return L"probe"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override
    {
        // Falling back to the base is what lets a probe also answer to "object"; a null name skips
        // the comparison and is left to SObject.
        return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SObject::IsClass(name);
    }

    // Accepted pairs in order of arrival, duplicates kept, so the order of the sources can be
    // compared as a whole.
    std::vector<std::pair<SStringW, SStringW>> seen;
    int relayouts = 0;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL loading) override
    {
        if (name == L"text")
        {
            seen.push_back({name, value});
            return S_OK; // changes the layout
        }
        if (name == L"tip")
        {
            seen.push_back({name, value});
            return S_FALSE; // taken, nothing to redo
        }
        if (name == L"number")
        {
            int n = 0;
            // The check comes before the push, so "twelve" fails without leaving an entry in seen.
            if (!TryParseInt(value, n))
                return E_FAIL;
            seen.push_back({name, value});
            return S_OK;
        }
        return SObject::OnAttribute(name, value, loading);
    }
    void OnAttributeChanged(const SStringW&, HRESULT) override { ++relayouts; }
};

SXmlNode Parse(SXmlDoc& doc, const wchar_t* xml)
{
    // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value. The document belongs to the caller and so outlives this call.
    EXPECT_TRUE(doc.LoadString(xml)) << std::string(doc.Error().begin(), doc.Error().end());
    return doc.Root();
}

struct Counter
{
    int calls = 0;
    bool On(EventArgs*)
    {
        ++calls;
        // A true answer counts as handled: two counters on one event bring EventArgs::handled to
        // 2.
        return true;
    }
};

struct Owner
{
    SEventSet events;
};
// Global because DestroyOwner is a plain function and has no object through which to reach the
// owner.
Owner* g_owner = nullptr;
int g_afterDestroy = 0;
bool DestroyOwner(EventArgs*)
{
    // This destroys the event set while its own FireEvent is still on the stack, so FireEvent must
    // not touch its members once the handler returns.
    delete g_owner;
    g_owner = nullptr;
    return true;
}
bool CountAfter(EventArgs*)
{
    // Subscribed after DestroyOwner; it would count only if the walk went on past the deletion.
    ++g_afterDestroy;
    return true;
}
} // namespace

TEST(SObject, AttributesAreCaselessAndTheAnswerDecidesTheRelayout)
{
    SProbe p;
    struct Case
    {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT want;
        // A running total, not a count per row: text brings it to 1, tip leaves it there, the
        // valid number makes it 2, and the two failures add nothing.
        int relayouts;
    } cases[] = {
        {L"TEXT", L"a", S_OK, 1},
        {L"Tip", L"b", S_FALSE, 1},
        {L"number", L"12", S_OK, 2},
        {L"number", L"twelve", E_FAIL, 2},
        {L"colorText", L"#fff", E_FAIL, 2},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(p.SetAttribute(c.name, c.value), c.want) << S_CW2A(c.name);
        EXPECT_EQ(p.relayouts, c.relayouts);
    }
    EXPECT_EQ(p.seen.size(), 3u) << "rejected values are not taken";
    EXPECT_EQ(p.SetAttribute(L"text", L"c", TRUE), S_OK);
    EXPECT_EQ(p.relayouts, 2) << "no relayout while loading";
}

TEST(SObject, DefaultsThenTheClassStyleThenOwnAttributesInDocumentOrder)
{
    SUiContext::Reset();
    // Register answers false when the name is already taken, which depends on the tests run
    // before; either way the class is there afterwards.
    ASSERT_TRUE(SObjectFactory::Get().Register<SProbe>(1, L"window") || SObjectFactory::Get().IsRegistered(L"probe"));
    SXmlDoc defs, style, element;
    // The defaults are written for "window" and still reach the probe, because it was registered
    // with "window" as its base.
    SUiContext::Get().ObjDefAttrs().Init(Parse(defs, L"<objattr><window tip=\"from objattr\"/></objattr>"));
    SUiContext::Get().Styles().GlobalPool()->Init(
        Parse(style, L"<style><class name=\"cls_a\" text=\"from style\"/></style>"));
    SProbe p;
    ASSERT_TRUE(p.InitFromXml(
        Parse(element, L"<probe number=\"5\" text=\"own text\" class=\"cls_a\" TIP=\"own tip\"/>")));
    // The class attribute stands third in the element, yet the style's text arrives before number
    // and the own text. Both text values are delivered, and the later, own one has the last word.
    const std::vector<std::pair<SStringW, SStringW>> want{
        {L"tip", L"from objattr"}, {L"text", L"from style"}, {L"number", L"5"}, {L"text", L"own text"},
        {L"tip", L"own tip"}};
    EXPECT_EQ(p.seen, want);
    EXPECT_EQ(p.relayouts, 0);
    SUiContext::Reset();
}

TEST(SObject, TheFactoryNeverReplacesAClass)
{
    struct SOther : SProbe
    {
    };
    SObjectFactory& f = SObjectFactory::Get();
    // Clears a registration another test may have made; the result is not checked, since there may
    // be none.
    f.Unregister(L"probe");
    EXPECT_TRUE(f.Register<SProbe>(1, L"window"));
    // The name differs from the registered one only in case, so this also shows that names collide
    // regardless of case.
    EXPECT_FALSE(f.RegisterObjectClass(L"PROBE", 1, L"", [] { return new SOther(); }));
    std::unique_ptr<SObject> made(f.CreateObject(L"Probe"));
    ASSERT_TRUE(made);
    // SOther inherits the probe's class name, so IsClass could not tell the two apart; the dynamic
    // type can.
    EXPECT_EQ(dynamic_cast<SOther*>(made.get()), nullptr) << "the first registration stands";
    EXPECT_TRUE(made->IsClass(L"probe"));
    EXPECT_TRUE(made->IsClass(L"object"));
    EXPECT_FALSE(made->IsClass(L"button"));
    EXPECT_EQ(f.BaseName(L"probe"), L"window");
    EXPECT_EQ(f.CreateObject(L"nothing"), nullptr);
}

TEST(SEventSet, ARepeatedSubscriptionFiresOnce)
{
    SEventSet set;
    Counter a, b;
    EXPECT_TRUE(set.subscribeEvent(EVT_CMD, Subscriber(&Counter::On, &a)));
    EXPECT_FALSE(set.subscribeEvent(L"ON_COMMAND", Subscriber(&Counter::On, &a))) << "same object and handler";
    EXPECT_TRUE(set.subscribeEvent(L"on_command", Subscriber(&Counter::On, &b)));
    EXPECT_FALSE(set.subscribeEvent(L"on_nothing", Subscriber(&Counter::On, &b)));
    EventArgs e(nullptr, EVT_CMD);
    set.FireEvent(e);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(e.handled, 2);
    EventArgs other(nullptr, EVT_SCROLL);
    set.FireEvent(other);
    EXPECT_EQ(a.calls, 1);
    // A newly built subscriber removes the old one, so the match is by object and method, not by
    // identity. The counter b stays, hence the count of 1.
    EXPECT_TRUE(set.unsubscribeEvent(EVT_CMD, MemberSubscriber<Counter>(&a, &Counter::On)));
    EXPECT_EQ(set.Count(EVT_CMD), 1u);
}

TEST(SEventSet, AHandlerMayDestroyTheSender)
{
    g_owner = new Owner;
    g_afterDestroy = 0;
    g_owner->events.subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&DestroyOwner));
    g_owner->events.subscribeEvent(EVT_LBUTTONDOWN, Subscriber(&CountAfter));
    EventArgs e(nullptr, EVT_LBUTTONDOWN);
    // The arguments live on this stack frame, not in the owner, so they outlast the deletion.
    g_owner->events.FireEvent(e);
    EXPECT_EQ(g_owner, nullptr);
    EXPECT_EQ(g_afterDestroy, 0) << "the walk ends with its set";
}

TEST(SEventSet, NamesAndIdsMatchTheLayouts)
{
    const std::pair<int, const wchar_t*> table[] = {
        {10000, L"on_command"},    {19000, L"on_combobox_sel_change"}, {9000, L"on_mouse_hover"},
        {9001, L"on_mouse_leave"}, {8100, L"on_set_focus"},            {8101, L"on_kill_focus"},
        {8107, L"on_mouse_lbutton_down"}, {10004, L"on_scroll"},       {8200, L"on_key_down"},
        {8104, L"on_size"},        {8106, L"on_state_changed"},        {15100, L"on_listview_select_changing"},
        {15101, L"on_listview_select_changed"}};
    for (auto [id, name] : table)
    {
        EXPECT_EQ(EventName(id), name);
        EXPECT_EQ(EventId(name), id);
    }
    EXPECT_EQ(EventId(L"on_unknown"), 0);
}
