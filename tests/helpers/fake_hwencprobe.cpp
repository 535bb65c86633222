// Plays the hardware-encoder probe for the settings tests: appends its arguments as one line to
// the file $VNSM_PROBE_LOG, then acts by $VNSM_PROBE_MODE: "1" or "0" stores that answer as
// [APP] HwEncoderFlag, "none" stores nothing, "hang" never ends on its own.
#include "platform/win/PrivateProfile.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* log = std::getenv("VNSM_PROBE_LOG");
    const char* mode = std::getenv("VNSM_PROBE_MODE");
    if (log)
    {
        std::ofstream out(log, std::ios::app);
        for (int i = 1; i < argc; ++i)
            out << (i > 1 ? " " : "") << '<' << argv[i] << '>';
        out << '\n';
    }
    const std::string m = mode ? mode : "none";
    if (m == "hang")
    {
        for (;;)
            pause();
    }
    if ((m == "1" || m == "0") && argc == 2)
    {
        const std::wstring file = Utf8ToWide(argv[1]);
        const std::wstring value = Utf8ToWide(m);
        return WritePrivateProfileStringW(L"APP", L"HwEncoderFlag", value.c_str(), file.c_str()) ? 0 : 1;
    }
    return 0;
}
