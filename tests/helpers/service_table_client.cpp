// Starts each service named on the command line through StartServiceByName and exits 0 when
// every start succeeded (1 otherwise). Tests run several at once against one service table.
// "--install NAME" instead adds the service, stopped, as a package's install registers it.
#include "platform/win/ServiceTable.h"
#include "utility/ServiceInfo.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--install")
    {
        const std::string name = argv[2];
        ServiceTableEntry entry;
        entry.record.name = std::wstring(name.begin(), name.end());
        entry.record.displayName = entry.record.name;
        entry.record.state = SERVICE_STOPPED;
        return CServiceTable().Put(entry) == 0 ? 0 : 1;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        if (StartServiceByName(std::wstring(name.begin(), name.end())) != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
