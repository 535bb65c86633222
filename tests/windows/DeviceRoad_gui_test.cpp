// The real program on a private X server with the simulated adb and phones, driven from outside
// through its automation socket and xdotool: a phone is listed, Connect shows the progress and
// then a window with rising picture numbers; an unplug closes the window with the English notice
// and leaves the entry in error until Refresh, which spares a newer window; five phones at once,
// the sixth refused with the limit notice; closing with five open ends in time and leaves no
// tunnel behind. The program is the test build's, or the one VNSM_TEST_PROGRAM_DIR names.
#include "platform/win/Handle.h"
#include "platform/win/Pipe.h"
#include "tests/support/AutomationLine.h"
#include "tests/support/BonjourService.h"
#include "tests/support/FakePhoneProcess.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/PngPictureNumber.h"
#include "tests/support/ProcText.h"
#include "tests/support/ProgramFirewallRules.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ServerFileBytes.h"
#include "tests/support/SimDevices.h"
#include "tests/support/OutputFile.h"
#include "tests/support/SoundServer.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XStacking.h"
#include "tests/support/XvfbServer.h"
#include "utility/CommandLineArgs.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>

#include <json/json.h>


#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace
{
using ServerFileBytes::Sha256Hex;
using Clock = std::chrono::steady_clock;
const std::string kTitle = "Selvarinth Screen Mirroring";
// Small screens and few pictures keep five phones (each encoding, decoding and composed) within a
// share of a busy CI machine; the checks need rising numbers, not a frame rate.
constexpr int kPhoneW = 320, kPhoneH = 640;
constexpr int kPhoneFps = 10;

std::string Serial(int i)
{
    return "SIM000" + std::to_string(i);
}
std::string PhoneName(int i)
{
    return "Simbrand Sim Phone " + std::to_string(i);
}

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &v, &errors))
        return Json::Value();
    return v;
}

std::string Quoted(const std::string& s)
{
    Json::StreamWriterBuilder b;
    b["emitUTF8"] = true;
    return Json::writeString(b, Json::Value(s));
}

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Where the program started while it lives downloads the phone-side server from, with the
// checksum and size of what is served there (empty and 0: the release's own).
class ServerAddress
{
public:
    ServerAddress(const std::string& url, const std::string& sha256, size_t size = 0)
    {
        ::setenv("VNSM_SERVER_URL", url.c_str(), 1);
        if (!sha256.empty())
            ::setenv("VNSM_SERVER_SHA256", sha256.c_str(), 1);
        if (size)
            ::setenv("VNSM_SERVER_SIZE", std::to_string(size).c_str(), 1);
    }
    ~ServerAddress()
    {
        for (const char* name : {"VNSM_SERVER_URL", "VNSM_SERVER_SHA256", "VNSM_SERVER_SIZE"})
            ::unsetenv(name);
    }
    ServerAddress(const ServerAddress&) = delete;
    ServerAddress& operator=(const ServerAddress&) = delete;
};

class DeviceRoadGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A window may go between listing and reading it; Xlib's default handler would end the
        // test process and leave the program running.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        x = std::make_unique<XvfbServer>(1920, 1080);
        ASSERT_TRUE(x->Ok()) << "Xvfb did not start";
        const std::string ns = "vnsm-deviceroad-" + std::to_string(::getpid());
        ::setenv("VNSM_MUTEX_NAMESPACE", ns.c_str(), 1);
        ::setenv("VNSM_WINDOWS_NAMESPACE", (ns + "-w").c_str(), 1);
        ::setenv("VNSM_PIPE_NAMESPACE", (ns + "-p").c_str(), 1);
        ::setenv("VNSM_COMMON_APPDATA_DIR", dir.Path().c_str(), 1);
        ::setenv("VNSM_CRASH_DIR", (dir.Path() / "crash").c_str(), 1);
        ::setenv("VNSM_PLATFORM_ROOT", (dir.Path() / "root").c_str(), 1);
        ::setenv("VNSM_USB_SYSFS_ROOT", (dir.Path() / "sysfs").c_str(), 1);
        ::setenv("VNSM_UEVENT_SOCKET", (dir.Path() / "uevents").c_str(), 1);
        ::setenv("VNSM_HWENCPROBE", (dir.Path() / "no-probe").c_str(), 1);
        ::setenv("VNSM_HOSTNAME", "gui-test-pc", 1);
        ::setenv("VNSM_ONLINE", "0", 1);
        // Every window opens its own sound output. SDL's dummy and disk drivers take one at a
        // time; the sound server takes any number, at a sound card's pace.
        sound = std::make_unique<SoundServer>();
        ASSERT_TRUE(sound->Ok()) << "the sound server did not start: " << sound->Log();
        fs::create_directories(dir.Path() / "sysfs");
        // The first-run guide would lie over the pages.
        fs::create_directories(dir.Path() / "VNScreenMirroring");
        std::ofstream(dir.Path() / "VNScreenMirroring" / "config.ini") << "[PUBLIC]\nAndroidGuide=0\n";
        // The program's folder of its own, with the placeholder server beside it: the bin folder
        // a real phone would be served from gets none.
        const fs::path from = ProgramDir();
        for (const auto& entry : fs::directory_iterator(from))
        {
            const std::string name = entry.path().filename().string();
            if (name == "VNScreenMirroring" || name == "QvSetupLoading" || name == "QvUp" || name == "PrepAgent" || name == "GlProbe" ||
                (name.rfind("lib", 0) == 0 && entry.path().extension() == ".so"))
            {
                std::error_code ec;
                fs::create_hard_link(entry.path(), programDir / name, ec);
                if (ec)
                    fs::copy_file(entry.path(), programDir / name);
            }
        }
        // The simulated adb beside the program, where the program looks first; it runs the
        // simulated phone from its own folder.
        for (const auto& [tool, as] : {std::pair<const char*, const char*>{"fake-adb", "adb"}, {"fake-phone", "fake-phone"}})
        {
            std::error_code ec;
            fs::create_hard_link(vnsm_test::BinProgram(tool), programDir / as, ec);
            if (ec)
                fs::copy_file(vnsm_test::BinProgram(tool), programDir / as);
        }
        fs::create_directories(programDir / "scrcpy");
        std::ofstream(programDir / "scrcpy" / "scrcpy-server-release.apk") << "server bytes";

        sim.Write("screen", std::to_string(kPhoneW) + "x" + std::to_string(kPhoneH));
        sim.Write("fps", std::to_string(kPhoneFps));
        sim.Write("trace", ""); // every phone logs the pictures it sends
        for (int i = 1; i <= 6; ++i)
            sim.Write("prop." + Serial(i) + ".ro.product.model", "Sim Phone " + std::to_string(i));

        // The program unloads the GL driver at its end, which keeps a little state LeakSanitizer
        // cannot name once the driver is gone (see WinMain_gui_test).
        const char* asan = std::getenv("ASAN_OPTIONS");
        savedAsan = asan ? asan : "";
        ::setenv("ASAN_OPTIONS", (savedAsan + (savedAsan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    }
    void TearDown() override
    {
        line.reset();
        if (running)
        {
            program.Terminate();
            program.Wait(true, nullptr);
        }
        ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
        sound.reset();
        for (const char* name : {"VNSM_USB_SYSFS_ROOT", "VNSM_UEVENT_SOCKET", "VNSM_ONLINE"})
            ::unsetenv(name);
    }

    static std::string ProgramDir()
    {
        const char* d = std::getenv("VNSM_TEST_PROGRAM_DIR");
        return d && *d ? d : VNSM_BIN_DIR;
    }

    void SetPhones(const std::vector<int>& phones)
    {
        std::string table;
        for (int i : phones)
            table += Serial(i) + "\tdevice\n";
        sim.Write("devices.txt", table);
    }

    // Starts the program (with `path` as its PATH, when given) and waits for its main window;
    // switches to the device list. Its standard output and error go to `output` when one is given;
    // a shell then applies `redirect` to them, when given, as a launcher script does (`>&-`).
    void StartProgram(const char* path = nullptr, HANDLE output = INVALID_HANDLE_VALUE, const char* redirect = nullptr)
    {
        // The iPhone page starts its receiver at once when Bonjour runs; the program's firewall
        // rules are in place: its start-up asks nothing.
        vnsm_test::PutBonjourService(SERVICE_RUNNING);
        ASSERT_TRUE(vnsm_test::SeedProgramFirewallRules(Utf8ToWide((programDir / "VNScreenMirroring").string())));
        const std::string& sock = socketPath;
        ::setenv("VNSM_AUTOMATION", sock.c_str(), 1);
        const char* own = std::getenv("PATH");
        const std::string savedPath = own ? own : "";
        if (path)
            ::setenv("PATH", path, 1);
        program.SetStdOutput(output);
        const std::wstring exe = Utf8ToWide((programDir / "VNScreenMirroring").string());
        const int started =
            redirect ? program.Start(L"/bin/sh",
                                     {L"-c", QuoteCommandLineArg(Utf8ToWide(std::string("exec \"$0\" ") + redirect)),
                                      QuoteCommandLineArg(exe)},
                                     false)
                     : program.Start(exe, {}, false);
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("VNSM_AUTOMATION");
        ASSERT_EQ(started, 0);
        running = true;
        ASSERT_TRUE(WaitFor(
            [&]
            {
                line = std::make_unique<AutomationLine>(sock);
                return line->Ok() && Get("btn_device")["visible"].asBool();
            },
            std::chrono::seconds(90)))
            << "the main window does not show";
        ClickWithX(Get("btn_device"));
        ASSERT_TRUE(WaitFor([&] { return Get("lv_devicelist")["visible"].asBool(); }));
    }

    // Ends the program as a session's end (or a window's close button) does, and waits for it; a
    // question left open would hold it.
    void StopProgram(bool expectCleanExit = true)
    {
        line.reset();
        const pid_t pid = ProgramPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        DWORD code = 99;
        ASSERT_TRUE(program.WaitTimeout(120000, &code)) << "the program did not end (a question open?)";
        running = false;
        if (expectCleanExit)
            EXPECT_EQ(code, 0u);
    }

    // The program of this test only: found by its own path (0: not running).
    pid_t ProgramPid() const
    {
        pid_t pid = 0;
        for (const auto& entry : fs::directory_iterator("/proc"))
        {
            std::error_code ec;
            if (fs::read_symlink(entry.path() / "exe", ec) == programDir / "VNScreenMirroring")
                pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        }
        return pid;
    }

    // One request's answer line. A slow program may answer after the bound: a fresh line then
    // keeps that late answer from passing for the next request's.
    std::string AskRaw(const std::string& request)
    {
        const std::string answer = line->Ask(request, std::chrono::seconds(60));
        if (answer.empty())
            line = std::make_unique<AutomationLine>(socketPath);
        return answer;
    }
    Json::Value Ask(const std::string& request) { return Parse(AskRaw(request)); }
    Json::Value Get(const std::string& name, const std::string& window = "")
    {
        return Ask(R"({"cmd":"get","name":)" + Quoted(name) +
                   (window.empty() ? "" : R"(,"window":)" + Quoted(window)) + "}");
    }
    // A control of a row of the device list.
    Json::Value RowGet(int row, const std::string& name)
    {
        return Ask(R"({"cmd":"get","list":"lv_devicelist","row":)" + std::to_string(row) + R"(,"name":)" +
                   Quoted(name) + "}");
    }
    // The row that shows the phone, or -1.
    int RowOf(int phone)
    {
        for (int row = 0; row < 8; ++row)
        {
            const Json::Value name = RowGet(row, "txt_devicename");
            if (!name["ok"].asBool())
                return -1;
            if (name["text"].asString() == PhoneName(phone))
                return row;
        }
        return -1;
    }
    // The text and state of the phone's connect button: "Connect", "Disconnect", "" (busy or
    // failed, disabled); "-" when the phone has no row.
    std::string Button(int phone)
    {
        const int row = RowOf(phone);
        if (row < 0)
            return "-";
        const Json::Value b = RowGet(row, "btn_connect");
        return b["text"].asString() + (b["enabled"].asBool() ? "" : " (disabled)");
    }
    // A press on the phone's connect button by the X pointer, as a user makes it.
    void PressConnect(int phone)
    {
        const int row = RowOf(phone);
        ASSERT_GE(row, 0) << PhoneName(phone) << " is not listed";
        ClickWithX(RowGet(row, "btn_connect"));
    }
    void ClickWithX(const Json::Value& control)
    {
        ASSERT_TRUE(control["ok"].asBool()) << control;
        const Json::Value& r = control["rect"];
        const int cx = (r[0].asInt() + r[2].asInt()) / 2, cy = (r[1].asInt() + r[3].asInt()) / 2;
        int status = -1;
        x->Run("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1", &status);
        EXPECT_EQ(status, 0);
    }

    // The program's shown host windows by title.
    std::set<std::string> ShownWindows()
    {
        std::set<std::string> titles;
        const Json::Value list = Ask(R"({"cmd":"list"})");
        for (const Json::Value& w : list["windows"])
            if (w["visible"].asBool())
                titles.insert(w["title"].asString());
        return titles;
    }

    // The picture number the phone's mirror window shows, read from the window saved by the
    // program; -1 when none can be read.
    int ShownNumber(int phone)
    {
        const std::string title = PhoneName(phone);
        Json::Value host;
        const Json::Value list = Ask(R"({"cmd":"list"})");
        for (const Json::Value& w : list["windows"])
            if (w["title"].asString() == title && w["visible"].asBool())
                host = w;
        const Json::Value overlay = Get("ctrl_control", title);
        if (host.isNull() || !overlay["ok"].asBool())
            return -1;
        const std::string png = (dir.Path() / ("saved-" + std::to_string(phone) + ".png")).string();
        fs::remove(png);
        const Json::Value saved =
            Ask(R"({"cmd":"save","window":)" + Quoted(title) + R"(,"path":)" + Quoted(png) + "}");
        if (!saved["ok"].asBool())
            return -1;
        const int left = host["rect"][0].asInt(), top = host["rect"][1].asInt();
        const Json::Value& r = overlay["rect"];
        const TestMedia::PixelRect picture{r[0].asInt() - left, r[1].asInt() - top, r[2].asInt() - left,
                                           r[3].asInt() - top};
        return TestMedia::ReadPictureNumberInPng(png, picture, kPhoneW, kPhoneH);
    }
    // The numbers of the pictures the phone has sent.
    std::set<int> SentPictures(int phone)
    {
        std::set<int> numbers;
        for (const std::string& l : sim.Lines("frames." + Serial(phone) + ".log"))
            numbers.insert(std::atoi(l.c_str()));
        return numbers;
    }
    // Two pictures read from the window a second of the phone's time apart: the second is newer,
    // and both are pictures this phone sent.
    void ExpectRisingPictures(int phone)
    {
        int first = -1;
        ASSERT_TRUE(WaitFor([&] { return (first = ShownNumber(phone)) >= 0; })) << PhoneName(phone) << " shows no picture";
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const std::set<int> sent = SentPictures(phone);
                return !sent.empty() && *sent.rbegin() >= first + kPhoneFps;
            }));
        int second = -1;
        ASSERT_TRUE(WaitFor([&] { return (second = ShownNumber(phone)) > first; }))
            << PhoneName(phone) << " still shows " << first << " (last read " << second << ")";
        const std::set<int> sent = SentPictures(phone);
        EXPECT_TRUE(sent.count(first) && sent.count(second)) << first << ", " << second << " were not all sent by "
                                                             << PhoneName(phone);
    }

    // A USB change as the kernel announces it.
    void SendUevent(const std::string& action)
    {
        const std::string text = action + "@/devices/usb1/1-2" + '\0' + "ACTION=" + action + '\0' +
                                 "SUBSYSTEM=usb" + '\0' + "DEVTYPE=usb_device" + '\0';
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::strcpy(to.sun_path, (dir.Path() / "uevents").c_str());
        EXPECT_EQ(::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(text.size()));
        ::close(fd);
    }

    template <class F> static bool WaitFor(F done, std::chrono::seconds bound = std::chrono::seconds(60))
    {
        for (auto end = Clock::now() + bound; Clock::now() < end;)
        {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    vnsm_test::SimDevices sim; // first: it points the adb client at the simulated adb
    ScratchDir dir;
    fs::path programDir = [this] {
        const fs::path p = dir.Path() / "program";
        fs::create_directories(p);
        return p;
    }();
    std::unique_ptr<XvfbServer> x;
    std::unique_ptr<SoundServer> sound;
    CProcessEx program;
    bool running = false;
    std::string socketPath = (dir.Path() / "automation.sock").string();
    std::unique_ptr<AutomationLine> line;
    std::string savedAsan;
};

std::string ReadText(const fs::path& path)
{
    return OutputFile::Read(path);
}

// The lines of `text` that `pick` takes.
template <class Pick> std::vector<std::string> LinesWhere(const std::string& text, Pick pick)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (pick(l))
            lines.push_back(l);
    return lines;
}
} // namespace

TEST_F(DeviceRoadGui, APhoneMirrorsUntilUnpluggedAndItsErrorStaysUntilRefreshWhichSparesANewerWindow)
{
    SetPhones({1, 2});
    // The debug output says why a GL driver was loaded, should one be.
    const fs::path debugPath = dir.Path() / "debug.txt";
    const HANDLE output = WinHandle::Register(std::make_shared<OutputFile>(debugPath));
    ::setenv("VNSM_DEBUG", "1", 1);
    StartProgram(nullptr, output);
    CloseHandle(output);
    ::unsetenv("VNSM_DEBUG");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect" && Button(2) == "Connect"; }))
        << Button(1) << " " << RowGet(0, "txt_devicename");
    EXPECT_EQ(Get("btn_checkdevice")["text"].asString(), "2 devices recognised");

    // Connect: the progress steps in order, then the window with the phone's pictures.
    PressConnect(1);
    std::vector<std::string> steps;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const Json::Value progress = Get("txt_connectnum");
            if (progress["ok"].asBool() && progress["visible"].asBool() &&
                (steps.empty() || steps.back() != progress["text"].asString()))
                steps.push_back(progress["text"].asString());
            return ShownWindows().count(PhoneName(1)) != 0;
        }))
        << "no mirror window; progress seen: " << ::testing::PrintToString(steps);
    const std::vector<std::string> all = {"Connecting the device...(25%)", "Connecting the device...(50%)",
                                          "Connecting the device...(75%)", "Connecting the device...(100%)"};
    ASSERT_FALSE(steps.empty()) << "the progress never showed";
    EXPECT_TRUE(std::includes(all.begin(), all.end(), steps.begin(), steps.end()))
        << "steps out of order or unknown: " << ::testing::PrintToString(steps);
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Disconnect"; })) << Button(1);
    ExpectRisingPictures(1);
    XScreenshot shot;
    if (shot.Take(x->Display()))
        shot.SavePng(XScreenshot::KeptPath("device-road-mirroring.png"));
    // Xvfb's GL rasterises on the CPU: the window shows the pictures through SDL's own renderer
    // and the program never loaded a GL driver to learn that (its probe program did).
    {
        const pid_t pid = ProgramPid();
        ASSERT_GT(pid, 0);
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        std::ostringstream loaded;
        loaded << maps.rdbuf();
        ASSERT_NE(loaded.str().find("libSDL2"), std::string::npos) << "the program's libraries were not read";
        const auto probeLines =
            LinesWhere(ReadText(debugPath), [](const std::string& l) { return l.find("GL probe") != std::string::npos; });
        for (const char* library : {"libGLX", "libLLVM", "swrast_dri"})
            EXPECT_EQ(loaded.str().find(library), std::string::npos)
                << library << " is loaded; " << ::testing::PrintToString(probeLines);
    }

    // Unplugged: the window goes with the English notice; the entry shows the error. (The
    // notice's toast shows for three seconds only; its text stays until the next one.)
    const std::string noticeBefore = Get("text_result", kTitle)["text"].asString();
    sim.Write("unplug", "");
    std::string notice;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            notice = Get("text_result", kTitle)["text"].asString();
            return notice != noticeBefore && ShownWindows().count(PhoneName(1)) == 0;
        }))
        << "notice \"" << notice << "\"";
    EXPECT_EQ(notice.rfind("Disconnected, please connect again (", 0), 0u) << notice;
    ASSERT_TRUE(WaitFor([&] { return Button(1) == " (disabled)"; })) << Button(1);

    // The phone leaves adb's list: the rescans after the change keep the entry in error.
    SetPhones({2});
    const int scansBefore = sim.CountAdbCalls("devices");
    SendUevent("remove");
    ASSERT_TRUE(WaitFor([&] { return sim.CountAdbCalls("devices") >= scansBefore + 2; }));
    EXPECT_EQ(Button(1), " (disabled)");

    // A second phone gets a window of its own (it may get the gone window's address).
    PressConnect(2);
    ASSERT_TRUE(WaitFor([&] { return Button(2) == "Disconnect" && ShownWindows().count(PhoneName(2)); }))
        << Button(2);
    int before = -1;
    ASSERT_TRUE(WaitFor([&] { return (before = ShownNumber(2)) >= 0; }));

    // The phone is back; Refresh makes its entry idle and leaves the newer window mirroring.
    // (Its own launch may have taken a tunnel down already: a port still held is tried again.)
    SetPhones({1, 2});
    const size_t callsBeforeRefresh = sim.AdbCalls().size();
    ClickWithX(Get("btn_flush", kTitle));
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const std::set<int> sent = SentPictures(2);
            return !sent.empty() && *sent.rbegin() >= before + kPhoneFps;
        }));
    int after = -1;
    ASSERT_TRUE(WaitFor([&] { return (after = ShownNumber(2)) > before; })) << after << " after " << before;
    EXPECT_EQ(Button(2), "Disconnect");
    EXPECT_TRUE(ShownWindows().count(PhoneName(2)));
    const std::string texts = AskRaw(R"({"cmd":"texts"})");
    EXPECT_EQ(texts.find("End the mirroring?"), std::string::npos) << "the newer window was asked to close";
    const auto calls = sim.AdbCalls();
    for (size_t i = callsBeforeRefresh; i < calls.size(); ++i)
        EXPECT_NE(calls[i].rfind("-s " + Serial(2) + " reverse --remove", 0), 0u) << "the newer window's tunnel went";
}

// Without the phone-side server beside the program or in the user's data folder (and none built
// in), a connect fails at once: the mirror window says that the server is missing, names the data
// folder it goes in and offers its download, the main window's notice says the same, nothing is
// pushed to the phone and nothing is downloaded before the user's press.
TEST_F(DeviceRoadGui, WithoutTheServerFileTheMirrorWindowSaysSoAndOffersItsDownload)
{
    fs::remove(programDir / "scrcpy" / "scrcpy-server-release.apk");
    HttpTestServer http;
    http.Serve("/server", "not asked for");
    ServerAddress address(http.Url("/server"), "");
    SetPhones({1});
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
    const std::string noticeBefore = Get("text_result", kTitle)["text"].asString();
    PressConnect(1);
    Json::Value hint;
    ASSERT_TRUE(WaitFor([&] { return (hint = Get("txt_failure_hint"))["visible"].asBool(); }))
        << hint << AskRaw(R"({"cmd":"texts"})");
    const std::string missing = "The phone-side server (scrcpy-server 2.7) is missing. Download it with the button "
                                "below, or put the release file scrcpy-server-v2.7 in " +
                                (dir.Path() / "VNScreenMirroring").string() + "/, then connect again";
    EXPECT_EQ(hint["text"].asString(), missing);
    const Json::Value button = Get("btn_get_server");
    EXPECT_TRUE(button["visible"].asBool()) << button;
    EXPECT_TRUE(button["enabled"].asBool()) << button;
    EXPECT_EQ(button["text"].asString(), "Download the server");
    EXPECT_FALSE(Get("name_img_appaccess")["visible"].asBool()) << "the picture of the phone's question shows";
    const std::string cuts = AskRaw(R"({"cmd":"cuts"})");
    EXPECT_EQ(cuts.find("Download it with"), std::string::npos) << cuts;
    std::string notice;
    ASSERT_TRUE(WaitFor([&] { return (notice = Get("text_result", kTitle)["text"].asString()) != noticeBefore; }));
    EXPECT_EQ(notice, missing);
    ASSERT_TRUE(WaitFor([&] { return Button(1) == " (disabled)"; })) << Button(1);
    for (const std::string& call : sim.AdbCalls())
        EXPECT_EQ(call.find(" push "), std::string::npos) << call;
    EXPECT_TRUE(http.Requests().empty()) << "a download started without the user's press";
    EXPECT_FALSE(fs::exists(dir.Path() / "VNScreenMirroring" / "scrcpy-server-v2.7"));
    XScreenshot shot;
    if (shot.Take(x->Display()))
        shot.SavePng(XScreenshot::KeptPath("device-road-no-server.png"));
}

// The server is looked for beside the program first (a package that carries it), then in the
// user's data folder under the release's name, then under the program's own name.
TEST_F(DeviceRoadGui, TheServerIsTakenFromBesideTheProgramThenFromTheUsersDataFolder)
{
    const fs::path beside = programDir / "scrcpy" / "scrcpy-server-release.apk";
    const fs::path data = dir.Path() / "VNScreenMirroring";
    struct Case
    {
        const char* name;
        std::vector<fs::path> present;
        const char* pushed; // which of them reached the phone
    };
    const Case cases[] = {
        {"beside the program and in the data folder", {beside, data / "scrcpy-server-v2.7"}, "beside"},
        {"both names in the data folder", {data / "scrcpy-server-v2.7", data / "scrcpy-server-release.apk"},
         "scrcpy-server-v2.7"},
        {"the program's name in the data folder", {data / "scrcpy-server-release.apk"}, "scrcpy-server-release.apk"},
    };
    SetPhones({1});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const fs::path& file : {beside, data / "scrcpy-server-v2.7", data / "scrcpy-server-release.apk"})
            fs::remove(file);
        for (const fs::path& file : c.present)
            std::ofstream(file) << (file == beside ? std::string("beside") : file.filename().string());
        StartProgram();
        ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
        PressConnect(1);
        ASSERT_TRUE(WaitFor([&] { return Button(1) == "Disconnect" && ShownWindows().count(PhoneName(1)); }))
            << Button(1) << AskRaw(R"({"cmd":"texts"})");
        EXPECT_EQ(sim.Read("device/" + Serial(1) + "/data/local/tmp/scrcpy-server.jar"), c.pushed);
        ASSERT_NO_FATAL_FAILURE(StopProgram());
    }
}

// The failure page's button downloads the server from the address VNSM_SERVER_URL names: a wrong
// file is refused with its reason and places nothing, the page still says where the file may be
// put by hand and the button stays for another try; the right
// one is placed in the user's data folder and the phone is connected again, in a window of its own.
TEST_F(DeviceRoadGui, TheFailurePagesButtonDownloadsTheServerAndConnectsAgain)
{
    fs::remove(programDir / "scrcpy" / "scrcpy-server-release.apk");
    const std::string right = "server bytes of the right checksum";
    HttpTestServer http;
    HttpTestServer::Answer wrong, good;
    wrong.body = "server bytes of another checksum!!";
    good.body = right;
    http.SetSequence("/server", {wrong, good});
    ServerAddress address(http.Url("/server"), Sha256Hex(right), right.size());
    const fs::path placed = dir.Path() / "VNScreenMirroring" / "scrcpy-server-v2.7";
    SetPhones({1});
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
    PressConnect(1);
    Json::Value button;
    ASSERT_TRUE(WaitFor([&] { return (button = Get("btn_get_server"))["visible"].asBool(); })) << button;

    ClickWithX(button);
    // The reason, and still where the file may be put by hand.
    const std::string refused = "The download failed: what came does not have the checksum (SHA-256) of the "
                                "scrcpy-server 2.7 release file. Nothing was saved\nTry again, or put the release "
                                "file scrcpy-server-v2.7 in " +
                                (dir.Path() / "VNScreenMirroring").string() + "/, then connect again";
    Json::Value hint;
    ASSERT_TRUE(WaitFor([&] { return (hint = Get("txt_failure_hint"))["text"].asString() == refused; })) << hint;
    ASSERT_TRUE(WaitFor([&] { return Get("btn_get_server")["enabled"].asBool(); }));
    EXPECT_FALSE(fs::exists(placed));
    for (const auto& entry : fs::directory_iterator(placed.parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".scrcpy-server", 0), std::string::npos) << entry.path();
    XScreenshot shot;
    if (shot.Take(x->Display()))
        shot.SavePng(XScreenshot::KeptPath("device-road-server-refused.png"));

    ClickWithX(Get("btn_get_server"));
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Disconnect" && ShownWindows().count(PhoneName(1)); }))
        << Button(1) << AskRaw(R"({"cmd":"texts"})");
    EXPECT_EQ(FileBytes(placed), right);
    EXPECT_EQ(sim.Read("device/" + Serial(1) + "/data/local/tmp/scrcpy-server.jar"), right);
    EXPECT_EQ(http.RequestsFor("/server").size(), 2u);
    ExpectRisingPictures(1);
}

// Closing the failure page's window while its download waits for a server that does not answer
// ends the download: the window goes at once and the program goes on answering.
TEST_F(DeviceRoadGui, ClosingTheWindowEndsItsDownloadAtOnce)
{
    fs::remove(programDir / "scrcpy" / "scrcpy-server-release.apk");
    HttpTestServer http;
    HttpTestServer::Answer silent;
    silent.body = "server bytes";
    silent.headerDelay = std::chrono::minutes(30);
    http.Set("/server", silent);
    ServerAddress address(http.Url("/server"), "");
    SetPhones({1});
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
    PressConnect(1);
    Json::Value button;
    ASSERT_TRUE(WaitFor([&] { return (button = Get("btn_get_server"))["visible"].asBool(); })) << button;
    std::string frame; // the failure page's window, by its title
    bool found = false;
    const Json::Value list = Ask(R"({"cmd":"list"})");
    for (const Json::Value& w : list["windows"])
        if (w["visible"].asBool() && Get("page_failure", w["title"].asString())["visible"].asBool())
        {
            frame = w["title"].asString();
            found = true;
        }
    ASSERT_TRUE(found) << AskRaw(R"({"cmd":"list"})");
    ClickWithX(button);
    ASSERT_TRUE(http.WaitForRequests("/server", 1, std::chrono::seconds(60)));
    const Json::Value close = Get("btn_close", frame);
    ASSERT_TRUE(close["visible"].asBool()) << close;
    ClickWithX(close);
    ASSERT_TRUE(WaitFor([&] { return !Get("page_failure", frame)["ok"].asBool(); }))
        << "the window is still there: " << Get("page_failure", frame);
    EXPECT_TRUE(Get("btn_device", kTitle)["visible"].asBool());
    EXPECT_FALSE(fs::exists(dir.Path() / "VNScreenMirroring" / "scrcpy-server-v2.7"));
}

// No adb beside the program nor on PATH: the device list says that adb is missing instead of
// showing an empty list.
TEST_F(DeviceRoadGui, WithoutAdbTheDeviceListSaysSo)
{
    fs::remove(programDir / "adb");
    const fs::path bin = dir.Path() / "path-bin";
    fs::create_directories(bin);
    StartProgram(bin.c_str());
    Json::Value text;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            text = Get("txt_nodevice");
            return text["visible"].asBool() && text["text"].asString().rfind("adb was not found", 0) == 0;
        }))
        << text;
    EXPECT_EQ(text["text"].asString(), "adb was not found, so Android phones on USB cannot be listed. Install the adb "
                                       "package (sudo apt install adb), then press Refresh");
    EXPECT_TRUE(Get("wnd_device")["visible"].asBool());
    const std::string cuts = AskRaw(R"({"cmd":"cuts","window":)" + Quoted(kTitle) + "}");
    EXPECT_EQ(cuts.find("adb was not found"), std::string::npos) << cuts;
}

// Under a window manager, the mirror window's close question: its mask dims the phone's picture
// (the picture shown before, darkened, not the main window behind), and the box stays on top with
// the keyboard wherever the user clicks.
TEST_F(DeviceRoadGui, TheCloseQuestionsMaskDimsThePictureAndTheBoxStaysOnTopUnderAWindowManager)
{
    WindowManager wm(x->Display());
    ASSERT_TRUE(wm.Ok()) << "openbox did not start";
    // The moving hint would lie over the picture whose number is read.
    std::ofstream(dir.Path() / "VNScreenMirroring" / "config.ini") << "[PUBLIC]\nAndroidGuide=0\nknowtip=3\n";
    SetPhones({1});
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
    PressConnect(1);
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Disconnect" && ShownWindows().count(PhoneName(1)); })) << Button(1);
    // The window takes the phone's shape once its first picture has come, and may be moved then:
    // where the picture lies is read again with each screenshot until the number shows there.
    TestMedia::PixelRect picture{};
    auto readPicturePlace = [&]
    {
        const Json::Value overlay = Get("ctrl_control", PhoneName(1));
        const Json::Value& o = overlay["rect"];
        if (overlay["ok"].asBool() && o.size() == 4)
            picture = {o[0].asInt(), o[1].asInt(), o[2].asInt(), o[3].asInt()};
    };
    auto numberOnScreen = [&](const XScreenshot& s, double gain)
    {
        return TestMedia::ReadPictureNumberAt(picture, kPhoneW, kPhoneH,
                                              [&](int px, int py)
                                              {
                                                  std::uint32_t rgb = 0;
                                                  for (int shift : {16, 8, 0})
                                                      rgb |= static_cast<std::uint32_t>(std::min(
                                                                 255.0, ((s.At(px, py) >> shift) & 0xFF) * gain))
                                                             << shift;
                                                  return rgb;
                                              });
    };
    Json::Value frame;
    const Json::Value windows = Ask(R"({"cmd":"list"})");
    for (const Json::Value& w : windows["windows"])
        if (w["title"].asString() == PhoneName(1) && w["visible"].asBool())
            frame = w;
    ASSERT_TRUE(frame["xid"].asUInt64()) << frame;
    // The window manager may open the new window under the main window the user just clicked
    // in: the user brings it up, as from the task bar.
    int status = -1;
    x->Run("xdotool windowactivate --sync " + std::to_string(frame["xid"].asUInt64()), &status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(wm.Settle());
    XScreenshot before;
    int shownBefore = -1;
    ASSERT_TRUE(before.TakeWhen(
        x->Display(), [] {},
        [&](const XScreenshot& s)
        {
            readPicturePlace();
            return (shownBefore = numberOnScreen(s, 1.0)) >= 0;
        },
        std::chrono::seconds(60)))
        << "the picture does not show at " << picture.left << "," << picture.top << "," << picture.right << ","
        << picture.bottom << ", see " << XScreenshot::KeptPath("mirror-before-box.png")
        << (before.SavePng(XScreenshot::KeptPath("mirror-before-box.png")) ? "" : " (not saved)");

    // The window manager's close button asks the window to close: the question opens.
    {
        Display* dpy = XOpenDisplay(x->Display().c_str());
        ASSERT_NE(dpy, nullptr);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = frame["xid"].asUInt64();
        e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, e.xclient.window, False, NoEventMask, &e);
        XCloseDisplay(dpy);
    }
    Json::Value box, mask;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            box = mask = Json::Value();
            const Json::Value windows = Ask(R"({"cmd":"list"})");
            for (const Json::Value& w : windows["windows"])
            {
                const std::string title = w["title"].asString();
                if (!w["visible"].asBool() || !w["xid"].asUInt64())
                    continue;
                if (title == "mask")
                    mask = w;
                else if (title != kTitle && title != PhoneName(1) && w["enabled"].asBool() &&
                         title != "template_stooltipcmn")
                    box = w; // the one enabled window besides tips while a box runs
            }
            return !box.isNull() && !mask.isNull() && AskRaw(R"({"cmd":"texts"})").find("End the mirroring?") != std::string::npos;
        }))
        << AskRaw(R"({"cmd":"list"})");

    // Under the mask: the picture, darkened by the mask's black at 40 %, readable once lightened
    // again; beside the box nothing is brighter than the mask lets through.
    const Json::Value& b = box["rect"];
    int shownUnder = -1, brightest = 0;
    XScreenshot dimmed;
    EXPECT_TRUE(dimmed.TakeWhen(
        x->Display(), [] {},
        [&](const XScreenshot& s)
        {
            brightest = 0;
            for (int py = picture.top; py < picture.bottom; py += 2)
                for (int px = picture.left; px < picture.right; px += 2)
                    if (px < b[0].asInt() || px >= b[2].asInt() || py < b[1].asInt() || py >= b[3].asInt())
                        for (int shift : {16, 8, 0})
                            brightest = std::max<int>(brightest, (s.At(px, py) >> shift) & 0xFF);
            shownUnder = numberOnScreen(s, 255.0 / 153.0);
            return shownUnder >= 0 && brightest <= 153 + 12;
        },
        std::chrono::seconds(30)))
        << "under the mask: number " << shownUnder << ", brightest " << brightest << " (before: " << shownBefore << ")";
    EXPECT_GE(shownUnder, shownBefore);
    EXPECT_TRUE(SentPictures(1).count(shownUnder)) << shownUnder << " was not sent by the phone";
    dimmed.SavePng(XScreenshot::KeptPath("mirror-close-question.png"));

    // The box is on top with the keyboard: opened, after a click on the dim, and after a click on
    // the desktop and one on the dim again.
    const std::vector<unsigned long> below{frame["xid"].asUInt64(), mask["xid"].asUInt64()};
    std::string wrong;
    auto onTop = [&]
    { return (wrong = vnsm_test::BoxOnTopWithKeyboard(x->Display(), box["xid"].asUInt64(), below)).empty(); };
    EXPECT_TRUE(WaitFor(onTop, std::chrono::seconds(20))) << "opened: " << wrong;
    const Json::Value& m = mask["rect"];
    auto click = [&](int px, int py)
    {
        int status = -1;
        x->Run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(wm.Settle());
    };
    click(m[0].asInt() + 30, m[1].asInt() + 60);
    EXPECT_TRUE(WaitFor(onTop, std::chrono::seconds(20))) << "after a click on the dim: " << wrong;
    click(4, 4);
    click(m[0].asInt() + 30, m[1].asInt() + 60);
    EXPECT_TRUE(WaitFor(onTop, std::chrono::seconds(20))) << "after a click on the desktop and one on the dim: " << wrong;
}

TEST_F(DeviceRoadGui, FivePhonesAtOnceTheSixthIsRefusedAndClosingEndsThemAllInTime)
{
    SetPhones({1, 2, 3, 4, 5, 6});
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Button(6) == "Connect"; })) << Button(6);

    for (int phone = 1; phone <= 5; ++phone)
    {
        ASSERT_EQ(Button(phone), "Connect") << phone;
        PressConnect(phone);
        ASSERT_TRUE(WaitFor([&] { return Button(phone) == "Disconnect" && ShownWindows().count(PhoneName(phone)); }))
            << PhoneName(phone) << ": " << Button(phone) << AskRaw(R"({"cmd":"texts"})");
    }
    for (int phone = 1; phone <= 5; ++phone)
        ExpectRisingPictures(phone);
    XScreenshot shot;
    if (shot.Take(x->Display()))
        shot.SavePng(XScreenshot::KeptPath("device-road-five-phones.png"));

    // The sixth: the limit notice, no window, the entry stays idle, nothing runs on the phone.
    const std::string noticeBefore = Get("text_result", kTitle)["text"].asString();
    PressConnect(6);
    std::string notice;
    ASSERT_TRUE(WaitFor([&] { return (notice = Get("text_result", kTitle)["text"].asString()) != noticeBefore; }));
    EXPECT_EQ(notice, "The maximum number of devices has been reached");
    EXPECT_EQ(Button(6), "Connect");
    EXPECT_FALSE(ShownWindows().count(PhoneName(6)));
    for (const std::string& call : sim.AdbCalls())
        EXPECT_TRUE(call.rfind("-s " + Serial(6) + " push", 0) != 0 && call.rfind("-s " + Serial(6) + " reverse", 0) != 0)
            << call;

    // Closing with five windows open: asked once, then the program ends within its own bound.
    ClickWithX(Get("btn_close", kTitle));
    Json::Value ok;
    ASSERT_TRUE(WaitFor([&] { return (ok = Get("btn_ok"))["visible"].asBool(); })) << ok;
    const auto confirmed = Clock::now();
    ClickWithX(ok);
    DWORD code = 99;
    ASSERT_TRUE(program.WaitTimeout(120000, &code)) << "the program does not end";
    running = false;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - confirmed).count();
    // The program ends its five windows well within 10 s on a quiet machine; a loaded one may
    // take longer, but not the 30 s the main window gives a page that never stops.
    RecordProperty("close_ms", static_cast<int>(ms));
    EXPECT_LT(ms, 30000) << "the end took " << ms << " ms";
    EXPECT_EQ(code, 0u);

    // Every phone's tunnel was set up and removed again; adb's server was stopped.
    for (int phone = 1; phone <= 5; ++phone)
    {
        int added = 0, removed = 0;
        for (const std::string& call : sim.AdbCalls())
        {
            if (call.rfind("-s " + Serial(phone) + " reverse localabstract:", 0) == 0)
                ++added;
            if (call.rfind("-s " + Serial(phone) + " reverse --remove localabstract:", 0) == 0)
                ++removed;
        }
        EXPECT_GE(added, 1) << PhoneName(phone);
        EXPECT_EQ(removed, added) << PhoneName(phone);
    }
    EXPECT_TRUE(sim.Lines("reverse.txt").empty()) << ::testing::PrintToString(sim.Lines("reverse.txt"));
    EXPECT_TRUE(sim.HasAdbCall("kill-server"));
}

// Ended from outside (SIGTERM, as a session's end or a service manager does) with an iPhone and a
// phone mirrored: the program closes as its close button does, without the question: the pages
// stop (adb's server too), both windows end, the settings are saved, and it exits 0 with nothing
// for the sanitizers to report.
TEST_F(DeviceRoadGui, SigtermWithAnIPhoneAndAPhoneMirroredClosesAsTheCloseButtonDoesUnasked)
{
    const fs::path reports = dir.Path() / "sanitizer";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    {
        const char* was = std::getenv(name);
        const std::string options =
            (was && *was ? std::string(was) + ":" : "") + "log_path=" + reports.string();
        ::setenv(name, options.c_str(), 1);
    }
    SetPhones({1});
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
    PressConnect(1);
    ASSERT_TRUE(WaitFor([&] { return Button(1) == "Disconnect" && ShownWindows().count(PhoneName(1)); }))
        << Button(1);
    ASSERT_TRUE(sim.WaitForLine("airplay.log", "start ", 60000)) << "the receiver did not start";
    vnsm_test::FakePhoneProcess iPhone({L"airplay", L"key=term", QuoteCommandLineArg(L"name=Term iPhone"),
                                        L"audio=none", L"width=160", L"height=96", L"seconds=120"});
    ASSERT_TRUE(iPhone.started);
    ASSERT_TRUE(WaitFor([&] { return ShownWindows().count("Term iPhone") != 0; }))
        << "the iPhone's window never showed";

    ASSERT_NO_FATAL_FAILURE(StopProgram());
    std::string reported;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        if (entry.path().filename().string().rfind("sanitizer", 0) == 0)
        {
            std::ifstream in(entry.path());
            reported += std::string((std::istreambuf_iterator<char>(in)), {});
        }
    EXPECT_EQ(reported, "");
    // As a close: the pages were stopped, both phones let go, the settings written at the end
    // (the moving hint counted once for each window's first picture).
    EXPECT_TRUE(sim.HasAdbCall("kill-server"));
    EXPECT_TRUE(sim.Lines("reverse.txt").empty()) << ::testing::PrintToString(sim.Lines("reverse.txt"));
    EXPECT_EQ(iPhone.Exit(), 0);
    std::ifstream ini(dir.Path() / "VNScreenMirroring" / "config.ini", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(ini)), {});
    std::string text; // UTF-16LE, ASCII keys
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += bytes[i + 1] == 0 ? bytes[i] : '?';
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "not saved by the program";
    EXPECT_NE(text.find("knowtip=2"), std::string::npos) << text;
}

namespace
{
// FFmpeg's lines carry the name and address of what logs them: "[h264 @ 0x55d4...] no frame!".
bool IsFFmpegLine(const std::string& l)
{
    const size_t at = l.find(" @ 0x");
    return !l.empty() && l[0] == '[' && at != std::string::npos && l.find(']', at) != std::string::npos;
}
} // namespace

// The terminal of a user without a sound device: a phone connected and recorded, then the program
// closed. FFmpeg's messages (the decoder's start, the encoders' settings and statistics) and ALSA's
// lines for the missing card are diagnostics: standard error holds none of them, VNSM_DEBUG=1 shows
// them, and ALSA is asked once per driver, the format steps of one pass.
TEST_F(DeviceRoadGui, WithoutASoundDeviceTheTerminalHoldsNoLineOfFFmpegOrAlsaAndTheDebugLogHoldsThem)
{
    // SDL's ALSA driver on a card that is not there; the other drivers find no server.
    const fs::path alsaConfig = dir.Path() / "no-card.conf";
    std::ofstream(alsaConfig) << "pcm.!default { type hw card \"VnsmNoSuchCard\" }\n"
                                 "ctl.!default { type hw card \"VnsmNoSuchCard\" }\n";
    fs::create_directories(dir.Path() / "no-sound-server");
    fs::create_directories(dir.Path() / "desktop");
    fs::create_directories(dir.Path() / "videos");
    // The moving hint would take the first press on the window.
    std::ofstream(dir.Path() / "VNScreenMirroring" / "config.ini") << "[PUBLIC]\nAndroidGuide=0\nknowtip=3\n";
    SetPhones({1});
    for (const bool debug : {false, true})
    {
        SCOPED_TRACE(debug ? "VNSM_DEBUG=1" : "without VNSM_DEBUG");
        const fs::path outputPath = dir.Path() / (debug ? "debug.txt" : "terminal.txt");
        const HANDLE output = WinHandle::Register(std::make_shared<OutputFile>(outputPath));
        const char* pulse = std::getenv("PULSE_SERVER");
        const std::string savedPulse = pulse ? pulse : "";
        ::setenv("SDL_AUDIODRIVER", "alsa", 1);
        ::setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + (dir.Path() / "no-sound-server" / "native").string()).c_str(), 1);
        ::setenv("PIPEWIRE_RUNTIME_DIR", (dir.Path() / "no-sound-server").c_str(), 1);
        ::setenv("VNSM_DESKTOP_DIR", (dir.Path() / "desktop").c_str(), 1);
        ::setenv("VNSM_VIDEOS_DIR", (dir.Path() / "videos").c_str(), 1);
        if (debug)
            ::setenv("VNSM_DEBUG", "1", 1);
        StartProgram(nullptr, output);
        CloseHandle(output); // the program holds its own copy
        for (const char* name : {"VNSM_DEBUG", "ALSA_CONFIG_PATH", "PIPEWIRE_RUNTIME_DIR", "VNSM_DESKTOP_DIR", "VNSM_VIDEOS_DIR"})
            ::unsetenv(name);
        ::setenv("PULSE_SERVER", savedPulse.c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        if (HasFatalFailure())
            return;

        ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
        PressConnect(1);
        // The program's own notice of the missing sound output (modal: the list waits), answered.
        ASSERT_TRUE(WaitFor([&] { return ShownWindows().count("Error") != 0; }))
            << "no notice of the sound output; " << Button(1);
        ClickWithX(Get("btn_ok", "Error"));
        ASSERT_TRUE(WaitFor([&] { return Button(1) == "Disconnect" && ShownWindows().count(PhoneName(1)); }))
            << Button(1);

        // A recording of a second or more, stopped and written.
        const std::string phone = PhoneName(1);
        ASSERT_TRUE(WaitFor([&] { return Get("btn_screenrecord", phone)["enabled"].asBool(); }));
        ClickWithX(Get("btn_screenrecord", phone));
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const std::string clock = Get("btn_screenrecord", phone)["text"].asString();
                return clock.rfind("00:", 0) == 0 && clock != "00:00:00";
            }))
            << Get("btn_screenrecord", phone);
        ClickWithX(Get("btn_screenrecord", phone));
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const Json::Value button = Get("btn_screenrecord", phone);
                return button["text"].asString() == "Record" && button["enabled"].asBool();
            }))
            << Get("btn_screenrecord", phone);

        // Closed as the close button closes it.
        ASSERT_NO_FATAL_FAILURE(StopProgram(false));

        const std::string written = ReadText(outputPath);
        const auto ffmpeg = LinesWhere(written, IsFFmpegLine);
        const auto alsa = LinesWhere(written, [](const std::string& l) { return l.rfind("ALSA lib ", 0) == 0; });
        if (!debug)
        {
            EXPECT_TRUE(ffmpeg.empty()) << ::testing::PrintToString(ffmpeg);
            EXPECT_TRUE(alsa.empty()) << alsa.size() << " lines, the first " << (alsa.empty() ? "" : alsa[0]);
            continue;
        }
        // The encoder's settings at the recording's start, and the card asked for by ALSA: one pass
        // of the format steps for the phone's 48 kHz stereo (ten), the driver not tried again.
        EXPECT_FALSE(LinesWhere(written, [](const std::string& l) { return l.rfind("[libx264 @ 0x", 0) == 0; }).empty())
            << written.substr(0, 4000);
        const auto noCard =
            LinesWhere(written, [](const std::string& l) { return l.find("Cannot get card index for VnsmNoSuchCard") != std::string::npos; });
        EXPECT_EQ(noCard.size(), 10u) << ::testing::PrintToString(alsa);
    }
}

// The terminal of a user with a sound device and PipeWire's client library but no PipeWire
// configuration: SDL asks PipeWire first, which writes its own lines to standard error, and
// plays through the sound server next. A phone connected with its sound, then the program closed: the
// terminal holds nothing at all, and VNSM_DEBUG=1 shows PipeWire's lines among the diagnostics.
TEST_F(DeviceRoadGui, WithASoundDeviceAConnectAndACloseLeaveTheTerminalEmpty)
{
    SetPhones({1});
    fs::create_directories(dir.Path() / "no-pipewire");
    for (const bool debug : {false, true})
    {
        SCOPED_TRACE(debug ? "VNSM_DEBUG=1" : "without VNSM_DEBUG");
        const fs::path outputPath = dir.Path() / (debug ? "debug.txt" : "terminal.txt");
        const HANDLE output = WinHandle::Register(std::make_shared<OutputFile>(outputPath));
        ::setenv("SDL_AUDIODRIVER", "pipewire,pulseaudio", 1);
        ::setenv("PIPEWIRE_RUNTIME_DIR", (dir.Path() / "no-pipewire").c_str(), 1);
        ::setenv("PIPEWIRE_CONFIG_DIR", (dir.Path() / "no-pipewire").c_str(), 1);
        if (debug)
            ::setenv("VNSM_DEBUG", "1", 1);
        StartProgram(nullptr, output);
        CloseHandle(output); // the program holds its own copy
        for (const char* name : {"VNSM_DEBUG", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_CONFIG_DIR"})
            ::unsetenv(name);
        ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        if (HasFatalFailure())
            return;

        ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
        PressConnect(1);
        ASSERT_TRUE(WaitFor([&] { return Button(1) == "Disconnect" && ShownWindows().count(PhoneName(1)); }))
            << Button(1);
        EXPECT_EQ(ShownWindows().count("Error"), 0u) << "the sound output did not start";

        ASSERT_NO_FATAL_FAILURE(StopProgram());

        const std::string written = ReadText(outputPath);
        if (!debug)
        {
            EXPECT_EQ(written, "");
            continue;
        }
        EXPECT_FALSE(LinesWhere(written, [](const std::string& l) { return l.find("client.conf") != std::string::npos; })
                         .empty())
            << written.substr(0, 4000);
    }
}

namespace
{
// What the process's descriptor `fd` is open on: a path, "pipe:[inode]", "socket:[inode]"; empty
// when it is closed.
std::string FdTarget(pid_t pid, int fd)
{
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec).string();
}

// Whether the process itself holds the reading end of `pipe` ("pipe:[inode]").
bool ReadsPipe(pid_t pid, const std::string& pipe)
{
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(proc / "fd", ec))
    {
        if (fs::read_symlink(entry.path(), ec).string() != pipe)
            continue;
        // "flags:\t0100000": the open flags in octal.
        const std::string info = vnsm_test::ReadProcText((proc / "fdinfo" / entry.path().filename()).string());
        const size_t at = info.find("flags:");
        if (at != std::string::npos && (std::strtol(info.c_str() + at + 6, nullptr, 8) & O_ACCMODE) == O_RDONLY)
            return true;
    }
    return false;
}
} // namespace

// Started with its standard output or error closed (`prog >&-`, as some launchers and scripts
// start it), or with a terminal whose reader has gone (`VNSM_DEBUG=1 prog 2>&1 | head`), a phone
// connected with its sound, whose library writes to standard error: the program mirrors; its
// output and error are its own capture's pipe, not a file, socket or pipe that took a free number;
// it ends with 0 on SIGTERM and leaves the crash folder empty.
TEST_F(DeviceRoadGui, ClosedStreamsOrATerminalWithoutReaderNeitherEndTheProgramNorTakeItsFiles)
{
    struct Row
    {
        const char* name;
        const char* redirect; // as a shell applies it; empty: the streams as given
        bool unreadPipe;      // the streams a pipe whose reader has gone (else a file)
        bool debug;
    };
    const Row rows[] = {
        {"stdout closed", ">&-", false, false},
        {"stderr closed", "2>&-", false, false},
        {"both closed", ">&- 2>&-", false, false},
        {"an unread pipe", "", true, true},
    };
    SetPhones({1});
    // SDL asks PipeWire first, which writes its lines to standard error at the sound's start.
    fs::create_directories(dir.Path() / "no-pipewire");
    ::setenv("SDL_AUDIODRIVER", "pipewire,pulseaudio", 1);
    ::setenv("PIPEWIRE_RUNTIME_DIR", (dir.Path() / "no-pipewire").c_str(), 1);
    ::setenv("PIPEWIRE_CONFIG_DIR", (dir.Path() / "no-pipewire").c_str(), 1);
    const fs::path crash = dir.Path() / "crash";
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        HANDLE output = INVALID_HANDLE_VALUE;
        if (row.unreadPipe)
        {
            HANDLE reader = INVALID_HANDLE_VALUE;
            ASSERT_TRUE(CreatePipe(&reader, &output, nullptr, 0));
            CloseHandle(reader);
        }
        else
            output = WinHandle::Register(std::make_shared<OutputFile>(dir.Path() / "terminal.txt"));
        if (row.debug)
            ::setenv("VNSM_DEBUG", "1", 1);
        StartProgram(nullptr, output, *row.redirect ? row.redirect : nullptr);
        CloseHandle(output); // the program holds its own copy
        ::unsetenv("VNSM_DEBUG");
        if (HasFatalFailure())
            return;

        ASSERT_TRUE(WaitFor([&] { return Button(1) == "Connect"; })) << Button(1);
        PressConnect(1);
        ASSERT_TRUE(WaitFor([&] { return Button(1) == "Disconnect" && ShownWindows().count(PhoneName(1)); }))
            << Button(1);
        ASSERT_NO_FATAL_FAILURE(ExpectRisingPictures(1));

        const pid_t pid = ProgramPid();
        ASSERT_GT(pid, 0) << "the program has ended";
        const std::string out = FdTarget(pid, 1), err = FdTarget(pid, 2);
        EXPECT_EQ(out, err);
        EXPECT_EQ(out.rfind("pipe:[", 0), 0u) << out;
        EXPECT_TRUE(ReadsPipe(pid, out)) << out << " is not the program's capture";

        ASSERT_NO_FATAL_FAILURE(StopProgram());
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(crash, ec))
            left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << "the crash folder holds " << ::testing::PrintToString(left);
    }
    for (const char* name : {"PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_CONFIG_DIR"})
        ::unsetenv(name);
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
}

namespace
{
// A child program whose standard output is read line by line.
class LineChild
{
public:
    LineChild(const std::string& program, const std::vector<std::string>& args, const std::string& errFile)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::dup2(out[1], 1);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0)
                ::dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_fd = out[0];
    }
    ~LineChild()
    {
        End();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Started() const { return m_pid > 0 && m_fd >= 0; }
    // The next line, or "" at the end of the output or after the bound.
    std::string ReadLine(std::chrono::seconds bound)
    {
        const auto end = Clock::now() + bound;
        for (;;)
        {
            const size_t eol = m_buffer.find('\n');
            if (eol != std::string::npos)
            {
                std::string l = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1)
                return "";
            char b[512];
            const ssize_t n = ::read(m_fd, b, sizeof b);
            if (n <= 0)
                return "";
            m_buffer.append(b, static_cast<size_t>(n));
        }
    }
    // Waits for it to end on its own; its exit status.
    int Wait()
    {
        if (m_pid > 0)
        {
            ::waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
        return m_status;
    }
    // Asks it to end and waits; its exit status.
    int End()
    {
        if (m_pid <= 0)
            return m_status;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, &m_status, 0);
        m_pid = -1;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    int m_status = -1;
    std::string m_buffer;
};

// `scripts/demo.sh --connect` with the programs of `binDir`, its temporary files in `tmp`, on an X
// server of its own; its standard error goes to tmp/demo.err. With a `home`, as a user whose home
// folder that is, with no folder of the program's redirected.
std::unique_ptr<LineChild> StartDemo(const std::string& binDir, const fs::path& tmp, const fs::path& home = {})
{
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    if (!home.empty())
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                                 "VNSM_DESKTOP_DIR", "VNSM_VIDEOS_DIR", "VNSM_PICTURES_DIR", "VNSM_APPDATA_DIR",
                                 "VNSM_LOCAL_APPDATA_DIR", "VNSM_CRASH_DIR"})
        {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    if (!home.empty())
        ::setenv("HOME", home.c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    const std::string savedDisplay = display ? display : "";
    ::unsetenv("DISPLAY");
    ::setenv("VNSM_DEMO_BIN_DIR", binDir.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string savedAsan = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (savedAsan + (savedAsan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    auto demo = std::make_unique<LineChild>(std::string(VNSM_SOURCE_DIR) + "/scripts/demo.sh",
                                            std::vector<std::string>{"--connect"}, (tmp / "demo.err").string());
    ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
    ::unsetenv("VNSM_DEMO_BIN_DIR");
    ::unsetenv("TMPDIR");
    if (!savedDisplay.empty())
        ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    for (const auto& [name, value] : saved)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    return demo;
}

// Every file below `folder`, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& folder)
{
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_directory(ec))
            files.insert(fs::relative(it->path(), folder, ec).string());
    return files;
}

// The first file below `folder` with something in it whose name ends so, or "".
std::string FileEndingIn(const fs::path& folder, const std::string& end)
{
    std::error_code ec;
    for (const std::string& f : FilesBelow(folder))
        if (f.size() >= end.size() && f.compare(f.size() - end.size(), end.size(), end) == 0 &&
            fs::file_size(folder / f, ec) > 0 && !ec)
            return f;
    return "";
}

template <class F> bool WaitUntil(F done, std::chrono::seconds bound = std::chrono::seconds(60))
{
    for (auto end = Clock::now() + bound; Clock::now() < end;)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}
} // namespace

// What a newcomer without a phone runs: the demo on its own X server shows the phone's pictures
// in the mirror window; a screenshot and a recording taken there stay in the demo's folder, and it
// leaves neither its folder, a placeholder server nor a file in the user's folders behind.
TEST(Demo, ShowsTheSimulatedPhonesPictureAndLeavesNothingBehind)
{
    // This build's bin folder: the demo needs the simulated devices beside the program.
    const std::string programDir = VNSM_BIN_DIR;
    ScratchDir dir;
    // A user's home folder, with the desktop and the videos where the user's folders file puts them.
    const fs::path home = dir.Path() / "user";
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                          "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
                                                          "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    const std::set<std::string> homeBefore = FilesBelow(home);
    std::unique_ptr<LineChild> demo = StartDemo(programDir, dir.Path(), home);
    ASSERT_TRUE(demo->Started());

    std::string xDisplay, folder;
    TestMedia::PixelRect picture;
    bool placed = false;
    for (std::string l; !placed && !(l = demo->ReadLine(std::chrono::seconds(180))).empty();)
    {
        if (l.rfind("display ", 0) == 0)
            xDisplay = l.substr(8);
        else if (l.rfind("folder ", 0) == 0)
            folder = l.substr(7);
        else if (l.rfind("picture ", 0) == 0)
            placed = std::sscanf(l.c_str() + 8, "%d %d %d %d", &picture.left, &picture.top, &picture.right,
                                 &picture.bottom) == 4;
    }
    std::ifstream errIn(dir.Path() / "demo.err");
    const std::string errors((std::istreambuf_iterator<char>(errIn)), {});
    ASSERT_TRUE(placed && !xDisplay.empty() && !folder.empty()) << errors.substr(0, 4000);

    // The screen shows the phone's numbered, patterned picture where the window puts it.
    const std::string shotPath = XScreenshot::KeptPath("demo.png");
    XScreenshot shot;
    int number = -1;
    const bool shown = shot.TakeWhen(
        xDisplay, [] {},
        [&](const XScreenshot& s)
        {
            if (!s.SavePng(shotPath))
                return false;
            number = TestMedia::ReadPictureNumberInPng(shotPath, picture, 1080, 1920);
            return number >= 0 && TestMedia::PngHasManyColours(shotPath, picture, 16);
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(shown) << "number " << number << " in " << picture.left << "," << picture.top << ","
                       << picture.right << "," << picture.bottom << ", see " << shotPath;

    // A screenshot and a recording, as the user takes them in the mirror window.
    AutomationLine line(folder + "/automation.sock");
    ASSERT_TRUE(line.Ok());
    const auto get = [&](const std::string& name)
    { return Parse(line.Ask(R"({"cmd":"get","name":)" + Quoted(name) + "}", std::chrono::seconds(60))); };
    const auto click = [&](const std::string& name)
    { return Parse(line.Ask(R"({"cmd":"click","name":)" + Quoted(name) + "}", std::chrono::seconds(60))); };
    // The first window's hint on moving it lies over the buttons until it is dismissed.
    if (get("wnd_movetip")["visible"].asBool())
    {
        EXPECT_TRUE(click("wnd_iknow")["ok"].asBool());
        ASSERT_TRUE(WaitUntil([&] { return !get("wnd_hide")["visible"].asBool(); })) << get("wnd_hide");
    }
    ASSERT_TRUE(WaitUntil([&] { return get("btn_screenshot")["enabled"].asBool(); })) << get("btn_screenshot");
    EXPECT_TRUE(click("btn_screenshot")["ok"].asBool());
    EXPECT_TRUE(WaitUntil([&] { return !FileEndingIn(folder, ".png").empty() && get("btn_screenshot")["enabled"].asBool(); }))
        << "no screenshot in " << folder;
    ASSERT_TRUE(WaitUntil([&] { return get("btn_screenrecord")["enabled"].asBool(); }));
    EXPECT_TRUE(click("btn_screenrecord")["ok"].asBool());
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const std::string clock = get("btn_screenrecord")["text"].asString();
            return clock.rfind("00:", 0) == 0 && clock != "00:00:00";
        }))
        << get("btn_screenrecord");
    EXPECT_TRUE(click("btn_screenrecord")["ok"].asBool());
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const Json::Value button = get("btn_screenrecord");
            return button["text"].asString() == "Record" && button["enabled"].asBool();
        }))
        << get("btn_screenrecord");
    EXPECT_FALSE(FileEndingIn(folder, ".mp4").empty()) << "no recording in " << folder;

    demo->End();
    EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_FALSE(fs::exists(fs::path(programDir) / "scrcpy")) << "a placeholder server where a real phone gets one";
    EXPECT_EQ(FilesBelow(home), homeBefore);
}

// A connection that fails ends the demo's wait at once, with what the program shows about it: the
// simulated phone's server here refuses to start, as a phone's does that ends with an error.
TEST(Demo, AFailedConnectionIsToldAtOnceWithItsReason)
{
    ScratchDir dir;
    // This build's program beside a phone that fails.
    const fs::path bin = dir.Path() / "bin";
    fs::create_directories(bin);
    for (const auto& entry : fs::directory_iterator(VNSM_BIN_DIR))
    {
        const std::string name = entry.path().filename().string();
        if (name == "VNScreenMirroring" || name == "QvSetupLoading" || name == "QvUp" || name == "PrepAgent" ||
            name == "GlProbe" || name == "fake-adb" || (name.rfind("lib", 0) == 0 && entry.path().extension() == ".so"))
        {
            std::error_code ec;
            fs::create_hard_link(entry.path(), bin / name, ec);
            if (ec)
                fs::copy_file(entry.path(), bin / name);
        }
    }
    std::ofstream(bin / "fake-phone") << "#!/bin/sh\necho '[server] ERROR: Exception on thread main' >&2\nexit 1\n";
    fs::permissions(bin / "fake-phone", fs::perms::owner_all);

    std::unique_ptr<LineChild> demo = StartDemo(bin.string(), dir.Path());
    ASSERT_TRUE(demo->Started());

    // The demo ends by itself; then what it printed.
    const int status = demo->Wait();
    std::string folder, out;
    for (std::string l; !(l = demo->ReadLine(std::chrono::seconds(5))).empty();)
    {
        out += l + "\n";
        if (l.rfind("folder ", 0) == 0)
            folder = l.substr(7);
    }
    const std::string errors = ReadText(dir.Path() / "demo.err");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out << errors;
    // The window's failure page and the notice with the program's reason.
    EXPECT_NE(errors.find("the demo could not connect the phone: Connection failed."), std::string::npos) << errors;
    EXPECT_NE(errors.find("Disconnected, please connect again (msg:app)"), std::string::npos) << errors;
    EXPECT_EQ(out.find("picture "), std::string::npos) << out;
    ASSERT_FALSE(folder.empty()) << out;
    EXPECT_FALSE(fs::exists(folder)) << folder;
}
