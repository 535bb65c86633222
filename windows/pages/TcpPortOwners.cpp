/*
 * Finds the processes behind a local TCP port by joining two views of /proc: the kernel's socket
 * table gives the inodes of the port's sockets, and the descriptor links of each process show who
 * has one of them open. A pid found this way can then be turned into its executable's path or
 * killed. Nothing is cached between calls, so a pid is only as fresh as the lookup that returned
 * it.
 */
#include "windows/pages/TcpPortOwners.h"

#include "utility/TextConv.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace
{
// The socket inodes of the rows of /proc/net/tcp whose local port is `port`.
bool SocketInodes(unsigned short port, std::set<unsigned long>& inodes)
{
    std::ifstream table("/proc/net/tcp");
    if (!table)
        return false;
    std::string line;
    std::getline(table, line); // heading
    while (std::getline(table, line))
    {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >> uid >> timeout >> inode))
            continue;
        const size_t colon = local.find(':');
        if (colon == std::string::npos)
            continue;
        // The port is the hexadecimal part after the colon: "0100007F:13AD" gives 0x13AD, which is
        // 5037. Inode 0 names no socket a descriptor could point to.
        if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port && inode != 0)
            inodes.insert(inode);
    }
    return true;
}
} // namespace

std::vector<pid_t> GetTcpPortOwners(unsigned short port)
{
    std::vector<pid_t> owners;
    std::set<unsigned long> inodes;
    if (!SocketInodes(port, inodes))
    {
        std::cerr << "GetExtendedTcpTable failed with error: " << errno << std::endl;
        return owners;
    }
    if (inodes.empty())
        return owners;
    DIR* proc = opendir("/proc");
    if (!proc)
        return owners;
    while (dirent* e = readdir(proc))
    {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Process folders have purely numeric names; for "self" strtol converts nothing, so the
        // entry is skipped.
        if (pid <= 0 || *end)
            continue;
        const std::string fdFolder = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = opendir(fdFolder.c_str());
        if (!fds)
            continue; // another user's process
        bool holds = false;
        while (dirent* f = readdir(fds))
        {
            char target[64];
            const ssize_t n = readlink((fdFolder + "/" + f->d_name).c_str(), target, sizeof(target) - 1);
            if (n <= 0)
                continue;
            // readlink adds no terminator; the buffer keeps one byte spare for it.
            target[n] = 0;
            unsigned long inode = 0;
            if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode))
            {
                // One match settles it, so a process with several sockets on the port is listed
                // once.
                holds = true;
                break;
            }
        }
        closedir(fds);
        if (holds)
            owners.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return owners;
}

std::wstring GetProcessProgram(pid_t pid)
{
    char path[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    return Utf8ToWide(std::string(path, static_cast<size_t>(n)));
}

bool KillProcessById(pid_t pid)
{
    // kill() takes zero and negative values as process groups, so only a positive pid may reach
    // it.
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}
