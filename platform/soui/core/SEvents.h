#pragma once
// Kit events: numbers and names the layouts and the program subscribe to, the arguments a fired
// event carries, and a window's set of subscribers. Subscribing the same object and handler twice
// keeps one subscription (a list adapter subscribes again every time it hands out a view).
#include "platform/soui/base/SBase.h"

#include <memory>
#include <vector>

namespace SOUI
{
class SObject;

enum : int
{
    EVT_SETFOCUS = 8100,
    EVT_KILLFOCUS = 8101,
    EVT_SIZE = 8104,
    EVT_STATECHANGED = 8106,
    EVT_LBUTTONDOWN = 8107,
    EVT_KEYDOWN = 8200,
    EVT_MOUSE_HOVER = 9000,
    EVT_MOUSE_LEAVE = 9001,
    EVT_OFPANEL = 9300, // an event of a list's item panel, carrying the row
    EVT_CMD = 10000,
    EVT_SCROLL = 10004,
    EVT_ITEMPANEL_CLICK = 10007,
    EVT_LC_SELCHANGING = 15100,
    EVT_LC_SELCHANGED = 15101,
    EVT_HEADER_CLICK = 18000,
    EVT_HEADER_ITEMCHANGING = 18001,
    EVT_HEADER_ITEMCHANGED = 18002,
    EVT_HEADER_ITEMSWAP = 18003,
    EVT_CB_SELCHANGE = 19000,
};

// The event's name as layouts write it ("on_command"), or empty for an unknown id.
SStringW EventName(int id);
// The id of a name (any case), or 0.
int EventId(const SStringW& name);

struct EventArgs
{
    explicit EventArgs(SObject* sender_, int id_) : sender(sender_), id(id_) {}
    virtual ~EventArgs() = default;
    SObject* sender;
    int id;
    int idFrom = 0;      // the id of the window that fired it
    SStringW nameFrom;   // and its name
    bool bubbleUp = true; // a handler clears it to stop the event at its window
    int handled = 0;      // how many handlers took it
};

class ISubscriber
{
public:
    virtual ~ISubscriber() = default;
    virtual bool Call(EventArgs* e) = 0;
    virtual bool Same(const ISubscriber& other) const = 0;
};

template <typename T>
class MemberSubscriber : public ISubscriber
{
public:
    using Fn = bool (T::*)(EventArgs*);
    MemberSubscriber(T* obj, Fn fn) : m_obj(obj), m_fn(fn) {}
    bool Call(EventArgs* e) override { return (m_obj->*m_fn)(e); }
    bool Same(const ISubscriber& other) const override
    {
        auto* o = dynamic_cast<const MemberSubscriber*>(&other);
        return o && o->m_obj == m_obj && o->m_fn == m_fn;
    }

private:
    T* m_obj;
    Fn m_fn;
};

class FunctionSubscriber : public ISubscriber
{
public:
    using Fn = bool (*)(EventArgs*);
    explicit FunctionSubscriber(Fn fn) : m_fn(fn) {}
    bool Call(EventArgs* e) override { return m_fn(e); }
    bool Same(const ISubscriber& other) const override
    {
        auto* o = dynamic_cast<const FunctionSubscriber*>(&other);
        return o && o->m_fn == m_fn;
    }

private:
    Fn m_fn;
};

template <typename T>
std::shared_ptr<ISubscriber> Subscriber(bool (T::*fn)(EventArgs*), T* obj)
{
    return std::make_shared<MemberSubscriber<T>>(obj, fn);
}
inline std::shared_ptr<ISubscriber> Subscriber(bool (*fn)(EventArgs*))
{
    return std::make_shared<FunctionSubscriber>(fn);
}

class SEventSet
{
public:
    SEventSet();
    ~SEventSet();
    SEventSet(const SEventSet&) = delete;
    SEventSet& operator=(const SEventSet&) = delete;

    // False for a repeated (object, handler) pair, which stays subscribed once.
    bool subscribeEvent(int id, std::shared_ptr<ISubscriber> s);
    bool subscribeEvent(const SStringW& name, std::shared_ptr<ISubscriber> s);
    bool unsubscribeEvent(int id, const ISubscriber& s);
    // Calls the event's subscribers in subscription order; each that returns true counts as
    // having handled it. A handler may destroy the object that owns this set: the walk then ends.
    void FireEvent(EventArgs& e);
    size_t Count(int id) const;

private:
    struct Entry
    {
        int id;
        std::shared_ptr<ISubscriber> s;
    };
    std::vector<Entry> m_entries;
    std::shared_ptr<bool> m_alive;
};
} // namespace SOUI
