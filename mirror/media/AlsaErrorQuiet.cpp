/*
 * Routes ALSA's error messages to the debug output for as long as an object lives. The library is
 * looked up at run time, so without it the object does nothing. The handler belongs to the whole
 * process, not to one object.
 */
#include "mirror/media/AlsaErrorQuiet.h"

#include "platform/win/DebugOutput.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// alsa/error.h
using ErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* format, ...);
using SetErrorHandler = int (*)(ErrorHandler handler);

void ToDebugOutput(const char* file, int line, const char* function, int err, const char* format, ...)
{
    // Longer messages are cut at 1023 characters and still terminated.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string out = std::string("ALSA lib ") + (file ? file : "") + ":" + std::to_string(line) + ":(" +
                      (function ? function : "") + ") " + text;
    // Zero means no error code. ALSA's codes are negative errno values, so -2 is looked up as 2.
    if (err)
        out += std::string(": ") + std::strerror(err > 0 ? err : -err);
    OutputDebugStringA((out + "\n").c_str());
}

// The library stays loaded for the life of the process: a handler set in it must not outlive it.
SetErrorHandler Setter()
{
    // Looked up once; a failure is remembered too and not retried.
    static const SetErrorHandler setter = []() -> SetErrorHandler {
        void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        return library ? reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler")) : nullptr;
    }();
    return setter;
}
} // namespace

AlsaErrorQuiet::AlsaErrorQuiet()
{
    if (SetErrorHandler set = Setter())
        m_set = set(&ToDebugOutput) == 0;
}

AlsaErrorQuiet::~AlsaErrorQuiet()
{
    // m_set implies that Setter returned a function, so the call needs no null check.
    if (m_set)
        Setter()(nullptr); // ALSA's own printer again
}
