// Starts each service named on the command line through StartServiceByName and exits 0 when
// every start succeeded (1 otherwise). Tests run several at once against one service table.
#include "utility/ServiceInfo.h"

#include <string>

int main(int argc, char** argv)
{
    int failures = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        if (StartServiceByName(std::wstring(name.begin(), name.end())) != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
