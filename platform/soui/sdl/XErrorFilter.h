#pragma once
// SDL wakes a UI thread that waits for X events by sending an event to one of its windows over
// a second X connection. A window destroyed just before that send reaches the server makes the
// server answer BadWindow, and Xlib's default handler ends the program for it: any post from
// another thread could then end the program while a window closes. The filter drops that one
// error (the loop is woken by the event in SDL's queue anyway) and passes every other to the
// handler it replaced. Xlib's handler is the process's: installed and removed on the UI thread.
namespace SOUI
{
class XErrorFilter
{
public:
    // After SDL's video started (SDL's own handler is then in place). Once is enough.
    static void Install();
    // Puts back the handler it replaced; before SDL's video stops.
    static void Remove();
};
} // namespace SOUI
