#pragma once
// The real program for the road benches: this build's VNScreenMirroring in a folder of its own
// beside the simulated adb and phones, on a private X server and sound server, driven through its
// automation line. The phones are listed and the device page is open once Start returns; with
// firewallQuestion, the firewall question is open over the main window instead, unanswered.
#include "platform/win/ServiceTable.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/ReplayClip.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SimDevices.h"
#include "tests/support/SoundServer.h"
#include "tests/support/XvfbServer.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench
{
inline Json::Value ParseJson(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

// Asks done() every step until it holds or the bound has passed.
template <class F>
bool Until(F done, std::chrono::seconds bound, std::chrono::milliseconds step = std::chrono::milliseconds(20))
{
    for (auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(step))
        if (done())
            return true;
    return done();
}

struct ProgramRunOptions
{
    std::string name;        // the bench's own: its namespaces, the phones' serials and models
    int phones = 1;
    int width = 1080, height = 1920, fps = 60;
    const TestMedia::ReplayClip* clip = nullptr; // the phones replay it, or encode live without
    std::string phoneCpus;   // where the phones run, empty: where they are started
    bool pictureTrace = false; // the program writes its picture trace to TracePath()
    bool firewallQuestion = false; // its firewall rules are missing: it asks for them at start
};

class ProgramRun
{
public:
    bool Start(const ProgramRunOptions& options, std::string& error)
    {
        namespace fs = std::filesystem;
        m_options = options;
        x = std::make_unique<XvfbServer>(1920, 1080);
        if (!x->Ok())
            return error = "Xvfb did not start", false;
        const std::string ns = "vnsm-" + options.name + "-" + std::to_string(::getpid());
        ::setenv("VNSM_MUTEX_NAMESPACE", ns.c_str(), 1);
        ::setenv("VNSM_WINDOWS_NAMESPACE", (ns + "-w").c_str(), 1);
        ::setenv("VNSM_PIPE_NAMESPACE", (ns + "-p").c_str(), 1);
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_CRASH_DIR", (dir.Path() / "crash").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ::setenv("VNSM_USB_SYSFS_ROOT", (dir.Path() / "sysfs").c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        ::setenv("VNSM_ONLINE", "0", 1);
        // Sound played at a sound card's pace, as on a desktop: ALSA's null device would let each
        // window's audio thread spin and count as the program's work.
        sound = std::make_unique<SoundServer>();
        if (!sound->Ok())
            return error = "the sound server did not start: " + sound->Log(), false;
        fs::create_directories(dir.Path() / "sysfs");
        fs::create_directories(dir.Path() / "VNScreenMirroring");
        std::ofstream(dir.Path() / "VNScreenMirroring" / "config.ini") << "[PUBLIC]\nAndroidGuide=0\n";
        const fs::path bin = VNSM_BIN_DIR;
        fs::create_directories(prog / "scrcpy");
        for (const auto& entry : fs::directory_iterator(bin))
        {
            const std::string name = entry.path().filename().string();
            if (name == "VNScreenMirroring" || name == "QvSetupLoading" || name == "QvUp" || name == "PrepAgent" ||
                name == "GlProbe" || (name.rfind("lib", 0) == 0 && entry.path().extension() == ".so"))
                Place(entry.path(), prog / name);
        }
        Place(bin / "fake-adb", prog / "adb");
        Place(bin / "fake-phone", prog / "fake-phone");
        std::ofstream(prog / "scrcpy" / "scrcpy-server-release.apk") << "server bytes";
        // As the installer leaves the machine: without Bonjour the program asks for it in a modal
        // box and keeps the device list shut; without its firewall rules it asks for those.
        ServiceTableEntry bonjour;
        bonjour.record.name = L"Bonjour Service";
        bonjour.record.displayName = L"Bonjour Service";
        bonjour.record.state = SERVICE_RUNNING;
        if (CServiceTable().Put(bonjour) != 0)
            return error = "the Bonjour service could not be stored", false;
        if (!options.firewallQuestion &&
            !vnsm_test::SeedProgramFirewallRules(Utf8ToWide((prog / "VNScreenMirroring").string())))
            return error = "the program's firewall rules could not be stored", false;

        std::string table;
        for (int i = 1; i <= options.phones; ++i)
        {
            table += Serial(i) + "\tdevice\n";
            sim.Write("prop." + Serial(i) + ".ro.product.model", options.name + " phone " + std::to_string(i));
        }
        sim.Write("devices.txt", table);
        sim.Write("screen", std::to_string(options.width) + "x" + std::to_string(options.height));
        sim.Write("fps", std::to_string(options.fps));
        sim.Write("trace", "");
        if (!options.phoneCpus.empty())
            sim.Write("cpus", options.phoneCpus);
        if (options.clip && !options.clip->Save(sim.PathOf("replay.video")))
            return error = "the clip cannot be saved", false;

        const std::string sock = (dir.Path() / "automation.sock").string();
        ::setenv("VNSM_AUTOMATION", sock.c_str(), 1);
        if (options.pictureTrace)
            ::setenv("VNSM_PICTURE_TRACE", TracePath().c_str(), 1);
        const int started = program.Start(Utf8ToWide((prog / "VNScreenMirroring").string()), {}, false);
        ::unsetenv("VNSM_AUTOMATION");
        ::unsetenv("VNSM_PICTURE_TRACE");
        if (started != 0)
            return error = "the program did not start", false;
        running = true;
        // Its process id, by its program file (the process object keeps it to itself).
        const std::string exe = (prog / "VNScreenMirroring").string();
        for (const auto& entry : fs::directory_iterator("/proc"))
        {
            std::error_code ec;
            const int pid = std::atoi(entry.path().filename().c_str());
            if (pid > 0 && fs::read_symlink(entry.path() / "exe", ec).string() == exe)
                m_pid = pid;
        }
        if (m_pid <= 0)
            return error = "the program's process was not found", false;
        // The question is asked while the main window starts: its box is what shows first.
        const char* const first = options.firewallQuestion ? "btn_ok" : "btn_device";
        if (!Until(
                [&]
                {
                    line = std::make_unique<AutomationLine>(sock);
                    return line->Ok() && Get(first)["visible"].asBool();
                },
                std::chrono::seconds(60)))
            return error = std::string(options.firewallQuestion ? "the firewall question" : "the main window") +
                           " did not show",
                   false;
        if (options.firewallQuestion)
            return true;
        Ask(R"({"cmd":"click","name":"btn_device"})");
        return Until([&] { return Row(options.phones - 1, "btn_connect")["text"].asString() == "Connect"; },
                     std::chrono::seconds(60)) ||
               (error = "the phones were not listed", false);
    }
    ~ProgramRun()
    {
        line.reset();
        if (running)
        {
            program.Terminate();
            program.Wait(true, nullptr);
        }
        sound.reset();
    }

    int Pid() const { return m_pid; }
    std::string Serial(int phone) const { return m_options.name + std::to_string(phone); }
    std::string TracePath() const { return (dir.Path() / "pictures.trace").string(); }
    // The phone's lines of its pictures sent: number, then monotonic µs.
    std::vector<std::string> SentLines(int phone) const { return sim.Lines("frames." + Serial(phone) + ".log"); }
    Json::Value Ask(const std::string& request) { return ParseJson(line->Ask(request)); }
    Json::Value Get(const std::string& name) { return Ask(R"({"cmd":"get","name":")" + name + R"("})"); }
    Json::Value Row(int row, const std::string& name)
    {
        return Ask(R"({"cmd":"get","list":"lv_devicelist","row":)" + std::to_string(row) + R"(,"name":")" + name +
                   R"("})");
    }
    // Presses the row's Connect and waits, looking every step, until its window shows the mirror
    // page (the row's button turns to "Disconnect" with the first picture).
    bool Connect(int row, std::chrono::milliseconds step = std::chrono::milliseconds(20))
    {
        Ask(R"({"cmd":"click","list":"lv_devicelist","row":)" + std::to_string(row) + R"(,"name":"btn_connect"})");
        return Until([&] { return Row(row, "btn_connect")["text"].asString() == "Disconnect"; },
                     std::chrono::seconds(60), step);
    }

protected:
    static void Place(const std::filesystem::path& from, const std::filesystem::path& to)
    {
        std::error_code ec;
        std::filesystem::create_hard_link(from, to, ec);
        if (ec)
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }

    ProgramRunOptions m_options;
    vnsm_test::SimDevices sim;
    ScratchDir dir;
    std::filesystem::path prog = dir.Path() / "program";
    std::unique_ptr<XvfbServer> x;
    std::unique_ptr<SoundServer> sound;
    CProcessEx program;
    bool running = false;
    int m_pid = 0;
    std::unique_ptr<AutomationLine> line;
};
} // namespace bench
