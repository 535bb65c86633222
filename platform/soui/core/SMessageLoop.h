#pragma once
// The kit's message loop, used for the application's run, modal dialogs, menus and drop-downs
// alike. Each turn handles platform/win's queue first (which serves sends from other threads),
// then SDL's events, and then waits in SDL no longer than the next timer is due. A turn takes a
// bounded number of posted messages before it reads SDL, so no stream of posts starves input.
#include "platform/win/WinUser.h"

#include <vector>

namespace SOUI
{
struct IMessageFilter
{
    virtual ~IMessageFilter() = default;
    // TRUE: the message was taken and is not dispatched.
    virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

class SMessageLoop
{
public:
    SMessageLoop() = default;
    virtual ~SMessageLoop() = default;
    SMessageLoop(const SMessageLoop&) = delete;
    SMessageLoop& operator=(const SMessageLoop&) = delete;

    // Runs until Quit or a WM_QUIT of the thread, whose code it returns. A WM_QUIT ends only the
    // innermost running loop; a modal caller passes it on when it should end the outer ones too.
    virtual int Run();
    // Ends this loop after the message being handled (UI thread).
    void Quit(int exitCode = 0);
    bool IsRunning() const { return m_running; }

    BOOL AddMessageFilter(IMessageFilter* filter);
    BOOL RemoveMessageFilter(IMessageFilter* filter);
    // The filters, newest first, until one takes the message.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // One turn without waiting: handles what is queued now (while posts keep coming, a bounded
    // number of them, then SDL's queue, a waiting paint and a due timer). Returns false once
    // WM_QUIT was taken (its code in *quitCode). Tests pump with it.
    static bool PumpPending(int* quitCode, SMessageLoop* loop = nullptr);

private:
    bool m_running = false;
    bool m_quit = false;
    int m_exitCode = 0;
    std::vector<IMessageFilter*> m_filters;
};
} // namespace SOUI
