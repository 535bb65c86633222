// Stands in for the elevation tool: writes its arguments to the file VNSM_RECORD_ARGS_FILE names,
// each as "<byte count>:<bytes>\n" so blanks, quotes and line breaks stay visible, then runs its
// first argument with the rest, as pkexec does.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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
    execv(argv[1], argv + 1);
    return 122;
}
