#pragma once
// A state folder for the simulated adb and phone (tools/fake-adb, tools/fake-phone) that lives
// as long as the test: adb calls go to the simulated adb, its tables are seeded here and its
// logs read back.
#include "tests/support/ScratchDir.h"

#include <string>
#include <vector>

namespace vnsm_test
{
// Path of a program built into the bin folder.
std::string BinProgram(const std::string& name);

class SimDevices
{
public:
    // Points VNSM_SIM_DIR at a new folder and the adb client at the simulated adb. Call it before
    // any thread that runs adb is started.
    SimDevices();
    ~SimDevices();
    SimDevices(const SimDevices&) = delete;
    SimDevices& operator=(const SimDevices&) = delete;

    const ScratchDir& Dir() const { return m_dir; }
    std::string PathOf(const std::string& name) const { return (m_dir.Path() / name).string(); }
    void Write(const std::string& name, const std::string& text) const;
    bool Exists(const std::string& name) const;
    std::string Read(const std::string& name) const;
    std::vector<std::string> Lines(const std::string& name) const;

    std::vector<std::string> AdbCalls() const { return Lines("adb.log"); }
    int CountAdbCalls(const std::string& call) const;
    bool HasAdbCall(const std::string& call) const { return CountAdbCalls(call) > 0; }
    // Waits until a log holds a line that contains `part`.
    bool WaitForLine(const std::string& log, const std::string& part, int ms = 10000) const;

private:
    ScratchDir m_dir;
};
} // namespace vnsm_test
