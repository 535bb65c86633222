#pragma once
// The state folder the simulated devices share with a test ($VNSM_SIM_DIR). The test seeds it
// and reads the logs; the simulated adb and phone keep their tables in it.
//
//   adb.log          every adb call, one line, arguments joined by blanks (quoted when they
//                    hold blanks)
//   devices.txt      the lines "adb devices" lists ("SERIAL\tdevice", ...)
//   fail.<key>       the command <key> fails; a number inside counts down the failures left.
//                    Keys: devices, push, reverse, reverse-remove, forward, forward-remove,
//                    getprop, shell, server, tcpip, connect, kill-server, start-server,
//                    reconnect, install
//   hang.<key>       the command <key> hangs until it is ended (keys as for fail.<key>)
//   hold.<key>       the command <key> writes its answer, then waits until the file is gone
//                    (a slow adb); while it waits, held.<key> holds its arguments
//   delay.<key>      the command <key> waits until the file is gone before it acts (an adb
//                    whose effect comes late); while it waits, delayed.<key> holds its arguments
//   prop.<name>      the answer of "shell getprop <name>" (prop.<serial>.<name> for one device)
//   crlf             shell answers end their lines in "\r\n", as older adb versions print them
//   wlan0            the Wi-Fi address the phone's ip pipeline prints (wlan0.<serial> too)
//   reachable        addresses "ip:port" that "adb connect" reaches, one a line
//   reverse.txt      active reverse tunnels: "SERIAL localabstract:NAME tcp:PORT", one per NAME
//   forward.txt      active forwards: "SERIAL tcp:PORT localabstract:NAME", one per PORT
//   device/SERIAL/   files pushed to a device, under their device path
//   phone.log        the simulated server: its arguments, warnings and steps
//   control.log      every control message the phone received, one parsed line each; a touch
//                    or scroll for another size than the picture being sent is "dropped ..."
//   unplug           the phone closes its sockets and its server ends (the file is taken)
//   clipboard.send   this text is copied on the phone; with clipboard_autosync (the default)
//                    the phone sends it as its clipboard (the file is taken)
//   uhid.send        the phone sends these hex bytes as a keyboard output report (taken)
//   rotate           the phone turns: the picture's sides swap, new parameters follow (taken)
//   audio.error      the phone's sound capture fails: its audio stream says so (code 1; raw
//                    sound only ever reports itself disabled, code 0)
//   screen, fps      the phone's screen size ("WxH", before max_size) and picture rate
//   trace            the phone writes frames.SERIAL.log: "<picture number> <monotonic us>" for
//                    every picture as it leaves the phone
//   replay.video     an H.264 clip (tests/support/ReplayClip.h) the phone sends over and over
//                    instead of encoding live, when its size and rate are the picture's; the
//                    numbers drawn in the pictures then repeat every clip length, while the
//                    numbers in frames.SERIAL.log go on counting
//   cpus             the cores the phone's process runs on ("2-7", "2,3")
//   uptime           the phone's monotonic clock when its server starts, in microseconds: the
//                    streams' time stamps count on from it (a day and some hours when absent)
//   still            while it is there the phone's screen stands still: no new picture, the
//                    last one repeated once 100 ms after it (logged "still: picture N repeated");
//                    an encoder that starts (the first, or one after a turn) sends the screen
//                    once all the same, then its repeat
#include "platform/qvairplay/SimFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace Sim
{
inline bool Exists(const std::string& name)
{
    return ::access(PathOf(name).c_str(), F_OK) == 0;
}

// Moves this process to the cores named in "cpus" ("2-7" or "2,3,5"), keeping a phone off the
// cores a measurement gives the PC side. False when the file names cores that cannot be taken.
inline bool TakeCpus(std::string* named = nullptr)
{
    std::ifstream in(PathOf("cpus"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (named)
        *named = text;
    if (!in && text.empty())
        return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ','))
    {
        int first = -1, last = -1;
        const int got = std::sscanf(item.c_str(), "%d-%d", &first, &last);
        if (got < 1 || first < 0)
            continue;
        if (got < 2)
            last = first;
        for (int c = first; c <= last && c < CPU_SETSIZE; ++c)
            CPU_SET(c, &set);
    }
    return CPU_COUNT(&set) == 0 || ::sched_setaffinity(0, sizeof set, &set) == 0;
}

// Holds an exclusive lock on a table file for one read-modify-write.
class TableLock
{
public:
    explicit TableLock(const std::string& name)
    {
        m_fd = ::open(PathOf(name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~TableLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    int m_fd = -1;
};

inline std::vector<std::string> ReadLines(const std::string& name)
{
    std::vector<std::string> lines;
    std::string text;
    if (!ReadFile(name, text))
        return lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// Replaces a table through a temporary file, so a reader never sees half of it.
inline void WriteLines(const std::string& name, const std::vector<std::string>& lines)
{
    const std::string tmp = PathOf(name + ".tmp");
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& l : lines)
            out << l << '\n';
    }
    ::rename(tmp.c_str(), PathOf(name).c_str());
}

// Takes a command file: true (and its text) when it was there; it is gone afterwards.
inline bool TakeFile(const std::string& name, std::string& text)
{
    const std::string taken = PathOf(name + ".taken");
    if (::rename(PathOf(name).c_str(), taken.c_str()) != 0)
        return false;
    std::ifstream in(taken, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    ::unlink(taken.c_str());
    return true;
}

// The local port a device's abstract socket is tunnelled to; 0 when there is no such tunnel.
inline int ReversePort(const std::string& serial, const std::string& socketName)
{
    TableLock lock("reverse.txt");
    for (const auto& line : ReadLines("reverse.txt"))
    {
        std::istringstream words(line);
        std::string s, remote, local;
        if (words >> s >> remote >> local && s == serial && remote == "localabstract:" + socketName &&
            local.rfind("tcp:", 0) == 0)
            return std::atoi(local.c_str() + 4);
    }
    return 0;
}
} // namespace Sim
