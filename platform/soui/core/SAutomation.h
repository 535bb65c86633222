#pragma once
// An opt-in inspection socket for end-to-end tests: with VNSM_AUTOMATION=<path> the program
// listens on that Unix socket. Each request is one JSON line and gets one JSON line back:
//   {"cmd":"list"}                        the host windows (handle, class, title, rect, visible,
//                                         and the count of real-window pictures it has shown)
//   {"cmd":"get","name":"btn_ok"}         a control's text, visible, enabled, rect (screen)
//   {"cmd":"click","name":"btn_ok"}       a left click at the control's centre, through the input
//                                         path; a hidden or disabled control is an error
//   {"cmd":"save","window":"t","path":"/x.png"}  the window titled t, as shown, as a PNG file
//   {"cmd":"show","window":"t","sw":6}    ShowWindow(SW_*) on the program's own window titled t
//   {"cmd":"cuts","window":"t"}           texts drawn cut by their boxes (an ellipsis, lines past
//                                         the box): text, box (client), the size needed
// "window" (a title) narrows "get" and "click" to one host; "list" and "row" (a number) look in
// that row of the named list view. Answers carry "ok"; failures "error".
// Requests are read and answered on threads of their own; the UI thread only computes answers
// (served by every loop, as a sent message), so a slow client never holds the UI up.
#include "platform/soui/base/SBase.h"

#include <memory>

namespace SOUI
{
class SAutomation
{
public:
    // Starts listening when VNSM_AUTOMATION is set (call on the UI thread); false when it is not
    // set or the socket cannot be made.
    static bool StartFromEnvironment();
    static bool Start(const SStringA& socketPath);
    // Stops listening and ends the client threads (UI thread).
    static void Stop();

    // The answer to one request line, computed on the calling (UI) thread.
    static SStringA Answer(const SStringA& requestLine);
};
} // namespace SOUI
