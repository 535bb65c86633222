#include "platform/win/DebugOutput.h"

#include "platform/win/PlatformText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
std::mutex g_outputMutex;
DebugOutput::Sink g_sink;

bool DebugEnabled()
{
    static const bool enabled = [] {
        const char* v = std::getenv("VNSM_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}
} // namespace

void OutputDebugStringW(const wchar_t* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (g_sink)
    {
        g_sink(text);
        return;
    }
    if (DebugEnabled())
        std::fputs(PlatformText::ToUtf8(text).c_str(), stderr);
}

void OutputDebugStringA(const char* text)
{
    if (!text)
        return;
    OutputDebugStringW(PlatformText::FromUtf8(text).c_str());
}

namespace DebugOutput
{
Sink SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    Sink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}
} // namespace DebugOutput
