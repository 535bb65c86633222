// A child for the captured-terminal tests: it captures its standard streams as the program
// does (the capture, the crash catcher, then the crash report), says something as a library
// would, and ends the way its first argument says:
//   healthy       lines on both streams, then returns 0
//   last-piece    a piece without its line end on each stream, then exit(0)
//   thread-throws a thread's exception nobody catches
//   abort         a library's line, then abort()
//   fault         a library's line, then a fault
//   leak          leaves a block unfreed for a sanitised build's leak report, then returns 0
#include "platform/win/DebugOutput.h"
#include "platform/win/MessageBox.h"
#include "utility/CrashtrapDll.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string end = argv[1];
    // A box would wait for an answer nobody gives.
    MessageBoxService::SetHandler([](const MessageBoxService::Call&) { return IDOK; });
    if (!DebugOutput::CaptureStandardStreams())
        return 3;
    CCrashtrapDll crashtrap;
    if (!crashtrap.GetInterface())
        return 4;
    DebugOutput::ReportFatalEnds();

    std::fputs("chatter on stdout\n", stdout);
    std::fputs("chatter on stderr\n", stderr);
    if (end == "healthy")
        return 0;
    if (end == "leak")
    {
        static char* volatile leaked;
        leaked = new char[48];
        leaked = nullptr;
        return 0;
    }
    if (end == "last-piece")
    {
        std::fputs("a last piece on stderr, ", stderr);
        std::fputs("a last piece on stdout", stdout);
        std::exit(0);
    }
    if (end == "thread-throws")
    {
        std::thread([] { throw std::runtime_error("the settings file is not what it should be"); }).join();
        return 5;
    }
    std::fputs("libexample: cannot go on\n", stderr);
    if (end == "abort")
        std::abort();
    if (end == "fault")
    {
        // A page without access: a real fault, which the sanitizers leave to the signal.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED)
            *static_cast<volatile int*>(page) = 1;
    }
    return 6;
}
