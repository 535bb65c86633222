// The setup agent's entry. pkexec starts it as root with a minimal environment: nothing here
// depends on the caller's folder or variables, and what it writes stays readable for the user.
#include "prepagent/PrepAgent.h"
#include "utility/TextConv.h"

#include <csignal>
#include <sys/stat.h>

int main(int, char** argv)
{
    umask(022);
    // Its lines go to the program's captured output, whose reader may be gone before the last
    // one: a closed pipe must not end a root job half done.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::wstring> args;
    // Counted up to the terminating null entry; text that is not UTF-8 is replaced, not refused.
    for (char** p = argv; p && *p; ++p)
        args.push_back(Utf8ToWide(*p));
    return RunPrepAgent(args);
}
