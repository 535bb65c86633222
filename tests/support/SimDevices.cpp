/*
 * Gives a test its own state folder for the simulated devices, exported as VNSM_SIM_DIR, and
 * points the adb client at fake-adb. Tests seed the folder through Write and read logs back
 * through Read, on which Lines, the call counts and WaitForLine are built.
 */
#include "tests/support/SimDevices.h"

#include "mirror/android/AdbClient.h"
#include "tests/support/TestEvent.h"
#include "utility/TextConv.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vnsm_test
{
std::string BinProgram(const std::string& name)
{
    // The environment variable wins over the folder compiled in under the same name.
    const char* dir = std::getenv("VNSM_BIN_DIR");
    return std::string(dir ? dir : VNSM_BIN_DIR) + "/" + name;
}

SimDevices::SimDevices()
{
    ::setenv("VNSM_SIM_DIR", m_dir.Path().c_str(), 1);
    Android::SetAdbPath(Utf8ToWide(BinProgram("fake-adb")));
}

SimDevices::~SimDevices()
{
    ::unsetenv("VNSM_SIM_DIR");
}

void SimDevices::Write(const std::string& name, const std::string& text) const
{
    // The simulated devices poll for request files and take them at once: the file appears
    // whole, through a rename, never empty or half written.
    const std::string writing = PathOf(name + ".writing");
    {
        // The inner scope closes the stream, so the text is written out before the rename.
        std::ofstream out(writing, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(writing, PathOf(name));
}

bool SimDevices::Exists(const std::string& name) const
{
    std::error_code ec;
    // With an error code the check does not throw; a failed lookup reads as absent.
    return std::filesystem::exists(PathOf(name), ec);
}

std::string SimDevices::Read(const std::string& name) const
{
    // A missing file reads as empty text, so a log not yet made simply has no lines.
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> SimDevices::Lines(const std::string& name) const
{
    std::vector<std::string> lines;
    std::istringstream in(Read(name));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

int SimDevices::CountAdbCalls(const std::string& call) const
{
    const auto calls = AdbCalls();
    // The whole line must equal the call, whereas WaitForLine accepts a part of it.
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

bool SimDevices::WaitForLine(const std::string& log, const std::string& part, int ms) const
{
    return TestMedia::WaitUntil(
        [&]
        {
            // The log is read anew on each check, so lines added during the wait are found.
            for (const auto& line : Lines(log))
                if (line.find(part) != std::string::npos)
                    return true;
            return false;
        },
        ms);
}
} // namespace vnsm_test
