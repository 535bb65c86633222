#include <cstdio>

// The program has no windows yet: it only says so, so run.sh has something to start.
int main()
{
    std::puts("VNScreenMirroring: the mirror windows are not built yet; nothing to show.");
    return 0;
}
