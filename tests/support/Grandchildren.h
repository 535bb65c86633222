#pragma once
// Ended processes that their parent never collected, among the children of the programs this
// test started (the test's grandchildren): a program that forgets to reap what it started leaves
// them behind until it ends.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProcText.h"

namespace vnsm_test
{
// A process as /proc/<pid>/stat shows it; false when it is gone.
inline bool ReadProcStat(int pid, std::string& name, char& state, int& parent)
{
    const std::string text = ReadProcText("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold blanks and parentheses: read after the last ')'.
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    return static_cast<bool>(rest >> state >> parent);
}

struct Grandchild
{
    int pid = 0;
    std::string name;
    char state = 0; // 'Z': ended, never collected
};

// The processes whose parent is a child of this test: the ones the started programs started.
inline std::vector<Grandchild> Grandchildren()
{
    std::vector<Grandchild> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    const int self = static_cast<int>(::getpid());
    while (dirent* e = ::readdir(proc))
    {
        Grandchild g;
        g.pid = std::atoi(e->d_name);
        std::string parentName;
        char parentState = 0;
        int parent = 0, grandparent = 0;
        if (g.pid > 0 && ReadProcStat(g.pid, g.name, g.state, parent) &&
            ReadProcStat(parent, parentName, parentState, grandparent) && grandparent == self)
            found.push_back(g);
    }
    ::closedir(proc);
    return found;
}

// Those of one name (running or a zombie), as "pid:state" texts for a message.
inline std::vector<std::string> GrandchildrenNamed(const std::string& name)
{
    std::vector<std::string> out;
    for (const Grandchild& g : Grandchildren())
        if (g.name == name)
            out.push_back(std::to_string(g.pid) + ":" + g.state);
    return out;
}
} // namespace vnsm_test
