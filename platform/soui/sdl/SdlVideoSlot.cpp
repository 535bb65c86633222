/*
 * Keeps one mutex-guarded map of slots, keyed by real window, through which pictures and
 * placements travel to the UI thread and window events travel back. Submit, Place and Clear go
 * through ChangeSlot, which edits the slot under the lock, then releases a dropped picture and
 * wakes the host. Take empties the slot and lets the next change wake the host again. Adopt has to
 * come first, since no other call creates a slot; Forget ends it and wakes the waiters.
 */
#include "platform/soui/sdl/SdlVideoSlot.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace SOUI
{
namespace
{
struct Slot
{
    HWND host = nullptr;
    std::optional<SdlVideoFrame> pending;
    // Stays set when a new picture follows the Clear, so Take can report both.
    bool cleared = false;
    // Kept beside the pending picture, so a Place after that picture was taken still reaches the
    // next Take.
    SDL_Rect target{0, 0, 0, 0};
    double angle = 0;
    std::deque<SDL_WindowEvent> events;
    // While set, further changes post nothing; Take, Adopt or a failed post clears it.
    bool wakePosted = false;
    bool targetSize = false;
};

struct Registry
{
    std::mutex lock;
    // Shared by all windows, so a wake-up may concern another one and each waiter checks its own
    // slot again.
    std::condition_variable eventArrived;
    std::map<HWND, Slot> slots;
};

Registry& Reg()
{
    static Registry* r = new Registry; // render threads may still hand over at exit
    return *r;
}

constexpr int kMaxSide = 16384;

// The planes a format reads and the least bytes of a line of each.
bool Fits(const SdlVideoFrame& f)
{
    if (f.width <= 0 || f.height <= 0 || f.width > kMaxSide || f.height > kMaxSide)
        return false;
    // Chroma is halved rounding up: a width of 5 gives 3 samples, so a line needs at least 3 bytes
    // per IYUV chroma plane, 6 for NV12 and 12 for YUY2.
    const int half = (f.width + 1) / 2;
    int need[3] = {0, 0, 0};
    switch (f.format)
    {
    case SDL_PIXELFORMAT_IYUV:
    case SDL_PIXELFORMAT_YV12:
        need[0] = f.width;
        need[1] = need[2] = half;
        break;
    case SDL_PIXELFORMAT_NV12:
    case SDL_PIXELFORMAT_NV21:
        need[0] = f.width;
        need[1] = half * 2;
        break;
    case SDL_PIXELFORMAT_YUY2:
    case SDL_PIXELFORMAT_UYVY:
    case SDL_PIXELFORMAT_YVYU:
        need[0] = half * 4;
        break;
    default:
        // With zero bytes per pixel need[0] would stay 0, and the loop below would check no plane
        // at all.
        if (SDL_ISPIXELFORMAT_FOURCC(f.format) || SDL_ISPIXELFORMAT_INDEXED(f.format) ||
            SDL_BYTESPERPIXEL(f.format) == 0)
            return false;
        need[0] = f.width * static_cast<int>(SDL_BYTESPERPIXEL(f.format));
        break;
    }
    // A need of 0 marks a plane the format does not read, which may be null. A negative pitch
    // fails here too.
    for (int i = 0; i < 3; ++i)
        if (need[i] && (!f.planes[i] || f.pitches[i] < need[i]))
            return false;
    return true;
}

// Call it without the registry lock: after a failed post it takes that lock itself, and the mutex
// is not recursive.
void Wake(HWND host)
{
    if (host && PostMessageW(host, WM_PAINT, 0, 0))
        return;
    // Not delivered: the next hand-over tries again.
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto& [h, s] : r.slots)
        if (s.host == host)
            s.wakePosted = false;
}

// Marks a wake-up as pending; the host to post to, or null when one is pending already.
HWND NeedsWake(Slot& s)
{
    if (s.wakePosted || !s.host)
        return nullptr;
    s.wakePosted = true;
    return s.host;
}

// Changes a window's slot under the lock; outside it, runs the release of a frame the change let go
// and wakes the host. False when the window has no slot.
template <typename Change>
bool ChangeSlot(HWND real, Change&& change)
{
    // Filled by the change but run after the lock is freed, because a release is the caller's
    // code: it may be slow or call back into this class.
    std::function<void()> drop;
    HWND wake = nullptr;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.slots.find(real);
        if (it == r.slots.end())
            return false;
        change(it->second, drop);
        wake = NeedsWake(it->second);
    }
    if (drop)
        drop();
    if (wake)
        Wake(wake);
    return true;
}
} // namespace

bool SdlVideoSlot::Submit(HWND real, SdlVideoFrame frame)
{
    if (frame.format == 0)
        frame.format = SDL_PIXELFORMAT_ARGB8888;
    frame.handedNs = static_cast<Uint64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    auto hand = [&](Slot& s, std::function<void()>& drop)
    {
        // The callback is moved out before the assignment below overwrites the old frame, which
        // would otherwise destroy it uncalled.
        if (s.pending)
            drop = std::move(s.pending->release); // outrun before it was shown
        s.target = frame.target;
        s.angle = frame.angle;
        s.pending = std::move(frame);
    };
    // A frame that does not fit, or a window without a slot, means hand never ran: the frame was
    // not moved and its release is still here to call. Once taken, the slot owns it.
    const bool taken = Fits(frame) && ChangeSlot(real, hand);
    if (!taken && frame.release)
        frame.release();
    return taken;
}

bool SdlVideoSlot::Place(HWND real, const SDL_Rect& target, double angle)
{
    return ChangeSlot(real,
                      [&](Slot& s, std::function<void()>&)
                      {
                          s.target = target;
                          s.angle = angle;
                          // A picture still waiting carries its own placement, which has to agree
                          // with the slot's.
                          if (s.pending)
                          {
                              s.pending->target = target;
                              s.pending->angle = angle;
                          }
                      });
}

bool SdlVideoSlot::Clear(HWND real)
{
    return ChangeSlot(real,
                      [](Slot& s, std::function<void()>& drop)
                      {
                          if (s.pending)
                              drop = std::move(s.pending->release);
                          s.pending.reset();
                          s.cleared = true;
                      });
}

bool SdlVideoSlot::PeekEvent(HWND real)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.slots.find(real);
    return it != r.slots.end() && !it->second.events.empty();
}

bool SdlVideoSlot::PollEvent(HWND real, SDL_WindowEvent& e)
{
    return WaitEvent(real, e, 0);
}

bool SdlVideoSlot::WaitEvent(HWND real, SDL_WindowEvent& e, int timeoutMs)
{
    Registry& r = Reg();
    std::unique_lock<std::mutex> guard(r.lock);
    // Looks the slot up each time, since Forget may erase it during the wait; a missing slot ends
    // the wait early.
    auto ready = [&]
    {
        auto it = r.slots.find(real);
        return it == r.slots.end() || !it->second.events.empty();
    };
    if (timeoutMs > 0)
        r.eventArrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    auto it = r.slots.find(real);
    if (it == r.slots.end() || it->second.events.empty())
        return false;
    e = it->second.events.front();
    it->second.events.pop_front();
    return true;
}

bool SdlVideoSlot::WantsTargetSize(HWND real)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.slots.find(real);
    return it != r.slots.end() && it->second.targetSize;
}

void SdlVideoSlot::SetWantsTargetSize(HWND real, bool wants)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.slots.find(real);
    if (it != r.slots.end())
        it->second.targetSize = wants;
}

void SdlVideoSlot::Adopt(HWND real, HWND host)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    // Creates the slot on first adoption; on a later one the pending picture and the queued events
    // stay.
    Slot& s = r.slots[real];
    s.host = host;
    // A wake-up posted to the previous host does not serve the new one, so the next change must
    // post again.
    s.wakePosted = false;
}

void SdlVideoSlot::Forget(HWND real)
{
    // Holds the picture beyond the locked block, so its release runs without the lock.
    std::optional<SdlVideoFrame> gone;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.slots.find(real);
        if (it == r.slots.end())
            return;
        gone = std::move(it->second.pending);
        r.slots.erase(it);
    }
    Reg().eventArrived.notify_all(); // a waiter learns the window is gone
    if (gone && gone->release)
        gone->release();
}

void SdlVideoSlot::ForgetAll()
{
    // The windows are copied first because Forget takes the lock itself and erases from the map.
    std::vector<HWND> all;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.lock);
        for (const auto& [h, s] : r.slots)
            all.push_back(h);
    }
    for (HWND h : all)
        Forget(h);
}

HWND SdlVideoSlot::HostOf(HWND real)
{
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.slots.find(real);
    return it == r.slots.end() ? nullptr : it->second.host;
}

std::vector<HWND> SdlVideoSlot::AdoptedBy(HWND host)
{
    std::vector<HWND> out;
    if (!host)
        return out;
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& [h, s] : r.slots)
        if (s.host == host)
            out.push_back(h);
    return out;
}

void SdlVideoSlot::PushEvent(HWND real, Uint8 event, int data1, int data2)
{
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.slots.find(real);
        if (it == r.slots.end())
            return;
        std::deque<SDL_WindowEvent>& q = it->second.events;
        // An event of the same kind is updated where it stands, keeping its place and time stamp:
        // 800 x 600 followed by 1024 x 768 leaves one event with 1024 x 768. No notification is
        // needed, as the queue was not empty.
        for (SDL_WindowEvent& e : q)
            if (e.event == event)
            {
                e.data1 = data1;
                e.data2 = data2;
                return;
            }
        SDL_WindowEvent e{};
        e.type = SDL_WINDOWEVENT;
        e.timestamp = SDL_GetTicks();
        e.windowID = 0;
        e.event = event;
        e.data1 = data1;
        e.data2 = data2;
        q.push_back(e);
    }
    Reg().eventArrived.notify_all();
}

SdlVideoSlot::Taken SdlVideoSlot::Take(HWND real)
{
    Taken t;
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.slots.find(real);
    if (it == r.slots.end())
        return t;
    Slot& s = it->second;
    t.frame = std::move(s.pending);
    // A moved-from optional still counts as holding a value; without the reset the next Take would
    // return an empty shell as a new picture.
    s.pending.reset();
    t.cleared = std::exchange(s.cleared, false);
    t.target = s.target;
    t.angle = s.angle;
    // Cleared under the same lock that read the slot, so a change arriving after this take posts a
    // fresh wake-up.
    s.wakePosted = false;
    return t;
}
} // namespace SOUI
