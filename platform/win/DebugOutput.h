#pragma once
// The debugger-output lines of the program go to one sink: silent by default, standard error
// when VNSM_DEBUG=1, or a function a test installs to capture them.
#include <cstddef>
#include <functional>
#include <string>

void OutputDebugStringW(const wchar_t* text);
void OutputDebugStringA(const char* text);
// `size` bytes of UTF-8, NULs included.
void OutputDebugStringA(const char* text, std::size_t size);

namespace DebugOutput
{
// Replaces the sink; an empty function restores the default. Returns the previous sink.
using Sink = std::function<void(const std::wstring&)>;
Sink SetSink(Sink sink);

// From now on what lands on the process's standard output and error (libraries' chatter, the
// children that share them) reaches the sink line by line, not the user's terminal. The
// terminal stays reachable through TerminalFd() for errors the user must see. A line longer than
// a piece is handed on in pieces; at the process's exit what is still in the pipe is handed on
// before it ends. Sanitizer reports go to the terminal unless their options name a log_path.
// Once per process; false when the pipe could not be made (the streams are then left as they
// were).
bool CaptureStandardStreams();
// From now on a fatal signal (a fault, an abort, an uncaught exception) first writes to the
// terminal the last captured lines it has not shown and the reason, then goes on to the handler
// set before (a crash catcher's, a sanitizer's) or the default action. Call it after any crash
// catcher is set up; nothing without the capture.
void ReportFatalEnds();
// Whether a debug line reaches the terminal now (VNSM_DEBUG=1 and no sink).
bool LinesReachTerminal();
// The standard error the process started with (2 until the capture).
int TerminalFd();
// Writes `text` to that terminal, whatever the capture.
void ToTerminal(const std::string& text);
} // namespace DebugOutput
