#pragma once
// The mirror windows a page asked the main window for, each with its play window. The page's own
// thread adds and removes them; the exit thread and library threads ask about them.
#include "platform/win/WinTypes.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class SDlgFrame;
class SDlgPlayWnd;

class PageFrames
{
public:
    void Add(SDlgFrame* frame, SDlgPlayWnd* play);
    bool Contains(SDlgFrame* frame) const;
    bool Empty() const;
    size_t Count() const;
    std::vector<SDlgFrame*> Frames() const;
    // Asks every window to close (posted: each stops, then says so with UM_FRAME_STOPPED).
    void CloseAll() const;
    // Forgets a stopped window and ends the pair: the frame is deleted here, the play window
    // deletes itself with its window. False when the frame is not this page's.
    bool EndPair(SDlgFrame* frame);
    // Ends every pair still held (the program's end); the frames ended.
    std::vector<SDlgFrame*> EndAll();

private:
    mutable std::mutex m_lock;
    std::map<SDlgFrame*, SDlgPlayWnd*> m_frames;
};

// Tells the main window's device list the state of a page's window (sent: the entry is current
// when this returns).
void SendDeviceItemState(HWND mainWnd, SDlgFrame* frame, const std::wstring& name, int state);
