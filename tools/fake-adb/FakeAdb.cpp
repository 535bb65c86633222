// A simulated adb for tests and demos: answers the command lines the program sends from the
// tables in $VNSM_SIM_DIR (see tools/SimDir.h) and logs every call there. A "shell" command
// reaches the simulated phone as adb sends it, one line read by the phone's sh (PhoneShell.h).
// The server start command becomes the simulated phone server (fake-phone), run in this very
// process so that ending this adb ends the server, as ending "adb shell" ends the command on a
// phone.
#include "tools/SimDir.h"
#include "tools/fake-adb/PhoneShell.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Args = std::vector<std::string>;

std::string JoinForLog(const Args& args)
{
    std::string line;
    for (size_t i = 0; i < args.size(); ++i)
    {
        if (i)
            line += ' ';
        line += args[i].find_first_of(" \t") == std::string::npos ? args[i] : "\"" + args[i] + "\"";
    }
    return line;
}

// A <knob>.<key> file catches the command; a positive number in it counts the commands it still
// catches (the later ones pass).
bool Catches(const std::string& knob, const std::string& key)
{
    const std::string name = knob + "." + key;
    Sim::TableLock lock(name);
    std::string text;
    if (!Sim::ReadFile(name, text))
        return false;
    char* end = nullptr;
    long left = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return true; // no count: always
    if (left <= 0)
        return false;
    Sim::WriteLines(name, {std::to_string(left - 1)});
    return true;
}

std::string LineEnd()
{
    return Sim::Exists("crlf") ? "\r\n" : "\n";
}

std::string OwnFolder()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// Local path of a file on the simulated device.
fs::path DevicePath(const std::string& serial, const std::string& devicePath)
{
    return fs::path(Sim::PathOf("device")) / (serial.empty() ? "default" : serial) /
           fs::path(devicePath).relative_path();
}

int Devices()
{
    std::cout << "List of devices attached\n";
    for (const auto& line : Sim::ReadLines("devices.txt"))
        std::cout << line << '\n';
    std::cout << '\n';
    return 0;
}

int Push(const std::string& serial, const Args& a)
{
    if (a.size() != 3)
        return std::cerr << "adb: usage: push LOCAL REMOTE\n", 1;
    std::error_code ec;
    if (!fs::is_regular_file(a[1], ec))
        return std::cerr << "adb: error: cannot stat '" << a[1] << "': No such file or directory\n", 1;
    const fs::path target = DevicePath(serial, a[2]);
    fs::create_directories(target.parent_path(), ec);
    if (!fs::copy_file(a[1], target, fs::copy_options::overwrite_existing, ec))
        return std::cerr << "adb: error: failed to copy '" << a[1] << "'\n", 1;
    std::cout << a[1] << ": 1 file pushed, 0 skipped.\n";
    return 0;
}

// reverse/forward, as adb keys them: a reverse tunnel by its device side (reverse REMOTE LOCAL), a
// forward by its PC side (forward LOCAL REMOTE); either way the first name. "<verb> A B" adds
// "SERIAL A B", replacing the entry A had; "--remove A" drops it and fails when A has none;
// "--remove-all" drops every entry of the device.
int Tunnel(const std::string& table, const std::string& serial, const Args& a, bool reverse)
{
    Sim::TableLock lock(table);
    std::vector<std::string> lines = Sim::ReadLines(table);
    const std::string who = serial.empty() ? "default" : serial;
    auto keyOf = [](const std::string& line, std::string& s)
    {
        std::istringstream words(line);
        std::string first;
        words >> s >> first;
        return first;
    };
    if (a.size() == 2 && a[1] == "--remove-all")
    {
        std::vector<std::string> kept;
        for (const auto& line : lines)
        {
            std::string s;
            keyOf(line, s);
            if (s != who)
                kept.push_back(line);
        }
        Sim::WriteLines(table, kept);
        return 0;
    }
    if (a.size() == 3 && a[1] == "--remove")
    {
        for (auto it = lines.begin(); it != lines.end(); ++it)
        {
            std::string s;
            if (keyOf(*it, s) == a[2] && s == who)
            {
                lines.erase(it);
                Sim::WriteLines(table, lines);
                return 0;
            }
        }
        return std::cerr << "adb: error: listener '" << a[2] << "' not found\n", 1;
    }
    if (a.size() != 3 || a[1].rfind("--", 0) == 0)
        return std::cerr << "adb: usage: " << a[0] << (reverse ? " REMOTE LOCAL" : " LOCAL REMOTE") << "\n",
               1;
    for (auto it = lines.begin(); it != lines.end();)
    {
        std::string s;
        it = (keyOf(*it, s) == a[1] && s == who) ? lines.erase(it) : it + 1;
    }
    lines.push_back(who + " " + a[1] + " " + a[2]);
    Sim::WriteLines(table, lines);
    if (!reverse)
        std::cout << a[1].substr(a[1].find(':') + 1) << '\n';
    return 0;
}

// "getprop NAME [DEFAULT]": the value, or the default when it is empty.
int Getprop(const std::string& serial, const std::string& name, const std::string& fallback)
{
    std::string value;
    if (!Sim::ReadFile("prop." + serial + "." + name, value) && !Sim::ReadFile("prop." + name, value))
    {
        if (name == "ro.product.brand")
            value = "Simbrand";
        else if (name == "ro.product.model")
            value = "Sim Phone";
    }
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    std::cout << (value.empty() ? fallback : value) << LineEnd();
    return 0;
}

int WlanAddress(const std::string& serial)
{
    std::string value;
    if (Sim::ReadFile("wlan0." + serial, value) || Sim::ReadFile("wlan0", value))
    {
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        std::cout << value << LineEnd();
    }
    return 0;
}

int Connect(const Args& a)
{
    if (a.size() != 2)
        return std::cerr << "adb: usage: adb connect HOST[:PORT]\n", 1;
    std::string address = a[1].find(':') == std::string::npos ? a[1] + ":5555" : a[1];
    bool reachable = false;
    for (const auto& line : Sim::ReadLines("reachable"))
        reachable |= line == address;
    if (!reachable)
    {
        std::cout << "failed to connect to '" << address << "': Connection refused\n";
        return 1;
    }
    Sim::TableLock lock("devices.txt");
    std::vector<std::string> lines = Sim::ReadLines("devices.txt");
    const std::string entry = address + "\tdevice";
    for (const auto& line : lines)
        if (line == entry)
            return std::cout << "already connected to " << address << '\n', 0;
    lines.push_back(entry);
    Sim::WriteLines("devices.txt", lines);
    std::cout << "connected to " << address << '\n';
    return 0;
}

// "shell CLASSPATH=<jar> app_process / <class> <version> key=value...": the phone's server.
int StartServer(const std::string& serial, const Args& a)
{
    const std::string classPath = a[1].substr(std::strlen("CLASSPATH="));
    std::error_code ec;
    if (!fs::is_regular_file(DevicePath(serial, classPath), ec))
    {
        std::cerr << "Error: Could not find or load main class\n";
        return 1;
    }
    std::vector<std::string> argv{"fake-phone", "server"};
    argv.insert(argv.end(), a.begin() + 5, a.end());
    std::vector<char*> raw;
    for (auto& s : argv)
        raw.push_back(s.data());
    raw.push_back(nullptr);
    ::setenv("VNSM_SIM_SERIAL", serial.c_str(), 1);
    const std::string phone = OwnFolder() + "/fake-phone";
    ::execv(phone.c_str(), raw.data());
    std::cerr << "fake-adb: cannot run " << phone << ": " << std::strerror(errno) << '\n';
    return 127;
}

// `assigned`: how many words after "shell" are assignments. Only an assignment sets CLASSPATH:
// a quoted 'CLASSPATH=...' is a command's name, which the phone does not find.
bool IsServerStart(const Args& a, std::size_t assigned)
{
    return a.size() >= 5 && a[0] == "shell" && assigned == 1 && a[1].rfind("CLASSPATH=", 0) == 0 &&
           a[2] == "app_process";
}

std::string KeyOf(const Args& a, std::size_t assigned)
{
    if (a.empty())
        return "";
    if (a.size() >= 2 && (a[1] == "--remove" || a[1] == "--remove-all"))
        return a[0] + "-remove";
    if (IsServerStart(a, assigned))
        return "server";
    if (a[0] == "shell" && a.size() >= 2 && a[1] == "getprop")
        return "getprop";
    return a[0];
}

// The program's Wi-Fi address query, as the phone's sh splits it.
bool IsWlanAddressQuery(const std::vector<Args>& commands)
{
    static const std::vector<Args> query = {{"ip", "addr", "show", "wlan0"},
                                            {"grep", "-e", "wlan0$"},
                                            {"cut", "-d ", "-f", "6"},
                                            {"cut", "-d/", "-f", "1"}};
    return commands == query;
}

// Answers one command; for "shell", `args` holds the words of the first command of the line,
// `assigned` how many of them are assignments, and `pipeline` all of them.
int Run(const std::string& serial, const Args& args, std::size_t assigned, const std::vector<Args>& pipeline)
{
    const std::string& verb = args[0];
    if (verb == "devices")
        return Devices();
    if (verb == "push")
        return Push(serial, args);
    if (verb == "reverse")
        return Tunnel("reverse.txt", serial, args, true);
    if (verb == "forward")
        return Tunnel("forward.txt", serial, args, false);
    if (verb == "tcpip")
        return std::cout << "restarting in TCP mode port: " << (args.size() > 1 ? args[1] : "") << '\n', 0;
    if (verb == "connect")
        return Connect(args);
    if (verb == "kill-server" || verb == "start-server" || verb == "reconnect")
        return 0;
    if (verb == "install")
        return std::cout << "Success\n", 0;
    if (verb == "shell")
    {
        if (IsWlanAddressQuery(pipeline))
            return WlanAddress(serial);
        if (pipeline.size() > 1)
            return std::cerr << "/system/bin/sh: this pipeline is not simulated\n", 127;
        if (IsServerStart(args, assigned))
            return StartServer(serial, args);
        if (assigned == 0 && (args.size() == 3 || args.size() == 4) && args[1] == "getprop")
            return Getprop(serial, args[2], args.size() == 4 ? args[3] : "");
        if (assigned == 0 && args.size() >= 3 && args[1] == "am" && args[2] == "start")
            return std::cout << "Starting: Intent" << LineEnd(), 0;
        if (args.size() == 1 + assigned)
            return 0; // assignments alone run nothing
        std::cerr << "/system/bin/sh: " << args[1 + assigned] << ": inaccessible or not found\n";
        return 127;
    }
    std::cerr << "adb: unknown command " << verb << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Args args(argv + 1, argv + argc);
    Sim::AppendLine("adb.log", JoinForLog(args));

    std::string serial;
    if (args.size() >= 2 && args[0] == "-s")
    {
        serial = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return std::cerr << "adb: no command\n", 1;
    // adb sends a shell command as one line, its arguments joined by blanks; the phone's sh
    // splits it again.
    std::vector<Args> pipeline;
    std::size_t assigned = 0;
    if (args[0] == "shell")
    {
        if (args.size() == 1)
            return std::cerr << "fake-adb: an interactive shell is not simulated\n", 1;
        const PhoneShell::Line line = PhoneShell::Parse(PhoneShell::Join(Args(args.begin() + 1, args.end())));
        if (!line.error.empty())
            return std::cerr << line.error, line.code;
        if (line.commands.empty())
            return std::cerr << "fake-adb: an interactive shell is not simulated\n", 1;
        pipeline = line.commands;
        assigned = line.assignments[0];
        args.resize(1);
        args.insert(args.end(), pipeline[0].begin(), pipeline[0].end());
    }
    const std::string key = KeyOf(args, assigned);
    if (Catches("fail", key))
    {
        std::cerr << "adb: error: simulated failure of " << key << '\n';
        return 1;
    }
    // A hang.<key> file makes the command hang until it is ended, as a stuck adb does.
    if (Sim::Exists("hang." + key))
        for (;;)
            ::pause();
    // A delay.<key> file keeps the command from acting until the file goes (delayed.<key> says
    // it waits): an adb whose effect comes late. A number in it counts the commands it holds.
    if (Catches("delay", key))
    {
        Sim::AppendLine("delayed." + key, JoinForLog(args));
        while (Sim::Exists("delay." + key))
            ::usleep(5000);
    }
    const int rc = Run(serial, args, assigned, pipeline);
    // A hold.<key> file keeps the command from ending, its output written, until the file goes:
    // a slow adb, so a test can act while the command is still running (held.<key> says it is).
    std::cout.flush();
    if (Sim::Exists("hold." + key))
    {
        Sim::AppendLine("held." + key, JoinForLog(args));
        while (Sim::Exists("hold." + key))
            ::usleep(5000);
    }
    return rc;
}
