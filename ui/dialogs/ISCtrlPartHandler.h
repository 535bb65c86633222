#pragma once
// The handler object of a part control: it gets the messages the host forwards to the part.
// A handler that wants the host's forwarding to stop marks the message handled on its part.
#include "platform/soui/core/SHostWnd.h"

namespace SOUI
{
class SCtrlPart;

class ISCtrlPartHandler
{
public:
    ISCtrlPartHandler(SHostWnd* host, SCtrlPart* part) : m_host(host), m_part(part) {}
    virtual ~ISCtrlPartHandler() = default;

    virtual void OnInit() = 0;
    virtual void OnCommand(UINT notifyCode, int id, HWND ctrl) = 0;
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT OnCopyData(WPARAM wParam, LPARAM lParam) = 0;
    // Timers are not the handler's unless it says so.
    virtual void OnTimer(UINT_PTR id);

    SHostWnd* GetHost() const { return m_host; }
    SCtrlPart* GetPart() const { return m_part; }
    SWindow* FindPartChild(const SStringW& name, int depth = -1);
    SWindow* FindPartChildById(int id, int depth = -1);
    void InvalidatePart();

private:
    SHostWnd* m_host;
    SCtrlPart* m_part;
};
} // namespace SOUI
