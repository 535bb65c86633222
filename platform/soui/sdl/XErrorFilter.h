#pragma once
// SDL wakes a UI thread that waits for X events by sending an event to one of its windows over
// a second X connection. A window destroyed just before that send reaches the server makes the
// server answer BadWindow, and Xlib's default handler ends the program for it: any post from
// another thread could then end the program while a window closes. The filter drops that one
// error (the loop is woken by the event in SDL's queue anyway) and passes every other on.
// It lies on both sides of SDL's own handler: over it while SDL runs, so SDL's handler never
// sees the dropped error, and under it, since SDL puts back the handler it found before it
// closes its connections, where a wake-up's error still unread is read last. Xlib's handler is
// the process's: installed and removed on the UI thread.
namespace SOUI
{
class XErrorFilter
{
public:
    // Before SDL's video starts. Once is enough.
    static void InstallUnderSdl();
    // After SDL's video started (SDL's own handler is then in place).
    static void InstallOverSdl();
    // After SDL's video stopped (or failed to start): puts back the handler found first.
    static void Remove();
};
} // namespace SOUI
