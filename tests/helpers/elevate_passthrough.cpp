// Stands in for the elevation tool: writes its arguments to the file VNSM_RECORD_ARGS_FILE names,
// each as "<byte count>:<bytes>\n" so blanks, quotes and line breaks stay visible, then runs its
// first argument with the rest, as pkexec does. It raises no rights: started as root (the suite
// may run as root), it runs the program as a user in a user namespace of its own, where the agent
// takes the tools the test names, as on a developer's machine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    const char* out = std::getenv("VNSM_RECORD_ARGS_FILE");
    if (!out || argc < 2)
        return 120;
    std::string text;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        text += std::to_string(arg.size()) + ":" + arg + "\n";
    }
    FILE* f = std::fopen(out, "w");
    if (!f)
        return 121;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    if (geteuid() == 0)
    {
        std::vector<char*> asUser{const_cast<char*>("/usr/bin/unshare"), const_cast<char*>("--map-user=1000"),
                                  const_cast<char*>("--map-group=1000"), const_cast<char*>("--")};
        asUser.insert(asUser.end(), argv + 1, argv + argc + 1);
        execv(asUser[0], asUser.data());
        return 123;
    }
    execv(argv[1], argv + 1);
    return 122;
}
