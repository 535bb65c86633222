// The simulated phone side of Android mirroring over USB. "fake-phone server <version>
// key=value..." is what the simulated adb runs for the capture server's start command: it takes
// the arguments as the server does, connects to its abstract socket (through the reverse tunnel
// in $VNSM_SIM_DIR) for video, audio and control, and streams a numbered moving picture and a
// tone encoded live, logging every control message it receives (see tools/SimDir.h).
#include "tools/SimDir.h"
#include "tools/fake-phone/AirPlayMode.h"
#include "tools/fake-phone/AppMode.h"
#include "tools/fake-phone/PhoneServer.h"
#include "tools/fake-phone/QuickTimeMode.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "airplay")
        return FakePhone::RunAirPlay(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "app")
        return FakePhone::RunApp({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "quicktime")
        return FakePhone::RunQuickTime(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args.empty() || args[0] != "server")
    {
        std::fprintf(stderr, "usage: fake-phone server <version> [key=value...] | app ... | airplay ... | quicktime ...\n");
        return 2;
    }
    args.erase(args.begin());
    FakePhone::ServerOptions options;
    std::string error;
    if (!FakePhone::ParseServerArgs(args, options, error))
    {
        Sim::AppendLine("phone.log", "error " + error);
        std::fprintf(stderr, "[server] ERROR: %s\n", error.c_str());
        return 1;
    }
    const char* serial = std::getenv("VNSM_SIM_SERIAL");
    return FakePhone::RunServer(options, serial ? serial : "");
}
