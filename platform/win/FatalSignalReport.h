#pragma once
// A fatal signal's last words on the terminal: what the captured streams still hold and which
// signal ended the process, written from the handler before the handler set earlier (or the
// default action) ends it as it would have.
class CapturedStream;

namespace FatalSignalReport
{
// Sets the handlers for the fatal signals, each going on to the one it replaces. Call it after
// any other handler for them is set (a crash catcher's): one set later replaces it.
void Install(int terminal, CapturedStream* stream);
} // namespace FatalSignalReport
