// Stands in for a desktop tool (opener, elevation): writes its working folder and its arguments,
// one per line, to the file or FIFO that VNSM_RECORD_ARGS_FILE names, then ends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* out = std::getenv("VNSM_RECORD_ARGS_FILE");
    if (!out)
        return 2;
    char cwd[4096] = {};
    std::string text = std::string("cwd=") + (getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    for (int i = 1; i < argc; ++i)
        text += std::string(argv[i]) + "\n";
    FILE* f = std::fopen(out, "w");
    if (!f)
        return 3;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return 0;
}
