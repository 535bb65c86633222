/*
 * Keeps the page's pairs of mirror and play window in a map behind one mutex, which the queries
 * hold only while they read. Ending a pair takes it out of the map first and destroys the windows
 * afterwards.
 */
#include "windows/pages/PageFrames.h"

#include "platform/win/WinUser.h"
#include "windows/main/AppWindowIds.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SDlgPlayWnd.h"
#include "windows/pages/DeviceItem.h"

void PageFrames::Add(SDlgFrame* frame, SDlgPlayWnd* play)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames[frame] = play;
}

bool PageFrames::Contains(SDlgFrame* frame) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return frame && m_frames.count(frame) != 0;
}

bool PageFrames::Empty() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames.empty();
}

size_t PageFrames::Count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames.size();
}

std::vector<SDlgFrame*> PageFrames::Frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<SDlgFrame*> frames;
    for (const auto& [frame, play] : m_frames)
        frames.push_back(frame);
    return frames;
}

void PageFrames::CloseAll() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Posting does not wait for the window, so the lock is not held while it closes.
    for (const auto& [frame, play] : m_frames)
        PostMessageW(frame->m_hWnd, UM_FRAME_CLOSE, 0, 0);
}

bool PageFrames::EndPair(SDlgFrame* frame)
{
    SDlgPlayWnd* play = nullptr;
    {
        // The lock ends with this block: DestroyWindow runs window procedures at once, and one
        // that asked this object again would block on the mutex.
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_frames.find(frame);
        if (it == m_frames.end())
            return false;
        play = it->second;
        m_frames.erase(it);
    }
    frame->DestroyWindow();
    delete frame;
    if (play)
        play->DestroyWindow();
    return true;
}

std::vector<SDlgFrame*> PageFrames::EndAll()
{
    // Works on a copy because EndPair locks and erases. The returned frames are already deleted,
    // so they serve only for comparison.
    const std::vector<SDlgFrame*> frames = Frames();
    for (SDlgFrame* frame : frames)
        EndPair(frame);
    return frames;
}

void SendDeviceItemState(HWND mainWnd, SDlgFrame* frame, const std::wstring& name, int state)
{
    DeviceItem item;
    item.name = name;
    item.state = state;
    item.frame = frame;
    SendMessageW(mainWnd, UM_DEVICE_ITEM_STATE, reinterpret_cast<WPARAM>(&item), 0);
}
