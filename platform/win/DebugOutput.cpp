#include "platform/win/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
std::mutex g_mutex;
DebugOutput::Sink g_sink;

bool DebugEnabled()
{
    static const bool enabled = [] {
        const char* v = std::getenv("VNSM_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

// Minimal UTF-8 decoding; the sink must not depend on the utility library above it.
std::wstring FromUtf8(const char* s)
{
    std::wstring out;
    std::mbstate_t st{};
    const char* p = s;
    size_t left = std::strlen(s);
    while (left > 0)
    {
        wchar_t wc;
        const size_t n = std::mbrtowc(&wc, p, left, &st);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
        {
            out += static_cast<wchar_t>(0xFFFD);
            st = {};
            ++p;
            --left;
            continue;
        }
        if (n == 0)
            break;
        out += wc;
        p += n;
        left -= n;
    }
    return out;
}
} // namespace

void OutputDebugStringW(const wchar_t* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sink)
    {
        g_sink(text);
        return;
    }
    if (DebugEnabled())
        std::fprintf(stderr, "%ls", text);
}

void OutputDebugStringA(const char* text)
{
    if (!text)
        return;
    OutputDebugStringW(FromUtf8(text).c_str());
}

namespace DebugOutput
{
Sink SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Sink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}
} // namespace DebugOutput
