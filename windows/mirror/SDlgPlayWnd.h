#pragma once
// The play window of one mirror window: the real window the device's picture is shown in. The
// mirror window's "real_phone" control adopts it, so its pictures are composed by the UI kit
// beneath the mirror window's controls. A render thread of its own takes the newest decoded
// picture, works out where it goes and how it is turned, hands it to the kit and tells the
// mirror window the picture's size and place; it never touches a renderer.
#include "platform/soui/base/SBase.h"
#include "platform/soui/core/SHostWnd.h"

#include <atomic>
#include <mutex>
#include <thread>

class FrameSinkVideoCache;

class SDlgPlayWnd : public SOUI::SHostWnd
{
public:
    explicit SDlgPlayWnd(bool lockRender);
    ~SDlgPlayWnd() override;

    // A popup of the layout's size, not shown, owned by parent (null: none).
    HWND Create(HWND parent = nullptr);

    // Any thread but the UI thread's own message handling of this window. Starts showing the
    // cache's pictures (a null cache: a thread that never takes one); the view is unturned.
    int StartRender(FrameSinkVideoCache* cache);
    // Ends the render thread (joined) and drops the picture shown.
    void StopRender();
    // One further quarter turn counter-clockwise.
    void Rotate();
    int GetRotation() const { return m_rotation.load(); }
    // 30, 60 or -1 (unlimited); a running render thread takes it at its next cycle.
    void SetFrameRate(int fps) { m_frameRate.store(fps); }
    // True stretches the picture over the window, false fits it with its aspect ratio.
    void SetFillWindow(bool fill) { m_fillWindow.store(fill); }
    // Where the picture lies in the window, as last announced.
    SOUI::CRect GetDisplayRect();
    bool IsLockRender() const { return m_lockRender; }
    // The mirror window that gets the notices (from WM_INITDIALOG).
    HWND GetOwnerWnd() const { return m_owner.load(); }
    bool IsRendering();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    // The window is gone: the object goes with it.
    void OnFinalMessage(HWND) override;

private:
    void OnDestroy();
    void RenderThreadProc(FrameSinkVideoCache* cache, int width, int height);

    const bool m_lockRender;
    std::atomic<int> m_rotation{0};
    std::atomic<bool> m_fillWindow{true};
    std::atomic<int> m_frameRate{30};
    std::atomic<HWND> m_owner{nullptr};

    std::mutex m_rectLock;
    SOUI::CRect m_displayRect;

    // The thread and what starts and stops it.
    std::mutex m_threadLock;
    std::thread m_thread;
    bool m_destroyed = false;        // under m_threadLock: no thread starts any more
    bool m_surfaceReady = false;     // under m_threadLock: the window's size was taken on the UI thread
    int m_startWidth = 0, m_startHeight = 0;
    std::atomic<bool> m_stop{false}; // the clock's Wake ends a cycle's wait on it
};
