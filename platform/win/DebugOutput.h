#pragma once
// The debugger-output lines of the program go to one sink: silent by default, standard error
// when VNSM_DEBUG=1, or a function a test installs to capture them.
#include <functional>
#include <string>

void OutputDebugStringW(const wchar_t* text);
void OutputDebugStringA(const char* text);

namespace DebugOutput
{
// Replaces the sink; an empty function restores the default. Returns the previous sink.
using Sink = std::function<void(const std::wstring&)>;
Sink SetSink(Sink sink);
} // namespace DebugOutput
