/*
 * Maps event ids to layout names and back through one table, and delivers fired events to a set's
 * subscribers. Subscriptions are kept in a vector in the order they were made, unique by id and
 * handler, and FireEvent walks a snapshot of it. A shared flag, cleared by the destructor, tells a
 * running walk that its set is gone.
 */
#include "platform/soui/core/SEvents.h"

namespace SOUI
{
namespace
{
const struct
{
    int id;
    const wchar_t* name;
} kNames[] = {
    {EVT_SETFOCUS, L"on_set_focus"},
    {EVT_KILLFOCUS, L"on_kill_focus"},
    {EVT_SIZE, L"on_size"},
    {EVT_STATECHANGED, L"on_state_changed"},
    {EVT_LBUTTONDOWN, L"on_mouse_lbutton_down"},
    {EVT_KEYDOWN, L"on_key_down"},
    {EVT_MOUSE_HOVER, L"on_mouse_hover"},
    {EVT_MOUSE_LEAVE, L"on_mouse_leave"},
    {EVT_CMD, L"on_command"},
    {EVT_OFPANEL, L"on_of_panel"},
    {EVT_SCROLL, L"on_scroll"},
    {EVT_ITEMPANEL_CLICK, L"on_itemclick"},
    {EVT_LC_SELCHANGING, L"on_listview_select_changing"},
    {EVT_LC_SELCHANGED, L"on_listview_select_changed"},
    {EVT_HEADER_CLICK, L"on_header_click"},
    {EVT_HEADER_ITEMCHANGING, L"on_header_item_changing"},
    {EVT_HEADER_ITEMCHANGED, L"on_header_item_changed"},
    {EVT_HEADER_ITEMSWAP, L"on_header_item_swap"},
    {EVT_CB_SELCHANGE, L"on_combobox_sel_change"},
};
} // namespace

SStringW EventName(int id)
{
    for (const auto& n : kNames)
        if (n.id == id)
            return n.name;
    return SStringW();
}

// Ignores case, so "ON_COMMAND" gives EVT_CMD, 10000. No event in the table uses 0, which leaves
// it free to mean unknown.
int EventId(const SStringW& name)
{
    for (const auto& n : kNames)
        if (StrEqualNoCase(name, n.name))
            return n.id;
    return 0;
}

SEventSet::SEventSet() : m_alive(std::make_shared<bool>(true)) {}

SEventSet::~SEventSet()
{
    *m_alive = false;
}

bool SEventSet::subscribeEvent(int id, std::shared_ptr<ISubscriber> s)
{
    if (!s || id == 0)
        return false;
    // Same compares the handler itself, not the shared pointer, so a freshly made subscriber for
    // the same object and method counts as a repeat. The same handler may still subscribe to other
    // ids.
    for (const Entry& e : m_entries)
        if (e.id == id && e.s->Same(*s))
            return false;
    m_entries.push_back({id, std::move(s)});
    return true;
}

bool SEventSet::subscribeEvent(const SStringW& name, std::shared_ptr<ISubscriber> s)
{
    // An unknown name becomes id 0, which the overload refuses.
    return subscribeEvent(EventId(name), std::move(s));
}

bool SEventSet::unsubscribeEvent(int id, const ISubscriber& s)
{
    // Stopping at the first match is enough, because subscribeEvent admits no duplicates.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->id == id && it->s->Same(s))
        {
            m_entries.erase(it);
            return true;
        }
    return false;
}

void SEventSet::FireEvent(EventArgs& e)
{
    // Work on a copy: a handler may subscribe, unsubscribe or destroy this set.
    const std::vector<Entry> entries = m_entries;
    // Holding the flag by shared pointer keeps it readable after the set is destroyed; m_alive
    // itself would then be gone. The copied entries likewise keep each subscriber alive during its
    // own call, and one unsubscribed during the walk is still called.
    const std::shared_ptr<bool> alive = m_alive;
    for (const Entry& entry : entries)
    {
        if (entry.id != e.id)
            continue;
        if (entry.s->Call(&e))
            ++e.handled;
        if (!*alive)
            return;
    }
}

size_t SEventSet::Count(int id) const
{
    size_t n = 0;
    for (const Entry& e : m_entries)
        n += e.id == id;
    return n;
}
} // namespace SOUI
