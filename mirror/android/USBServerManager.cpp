#include "mirror/android/USBServerManager.h"

#include "mirror/android/AdbClient.h"
#include "platform/win/AcceptRest.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/Resource.h"
#include "utility/CommandLineArgs.h"
#include "utility/FilePath.h"
#include "utility/winutil/WinUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cwctype>
#include <poll.h>
#include <sys/stat.h>

namespace Android
{
namespace
{
const wchar_t kErrPush[] = L"推送投屏软件失败";
const wchar_t kErrPort[] = L"服务端口无法开启";
const wchar_t kErrServer[] = L"scrcpy服务启动异常";
constexpr int kResourceId = 118;
// Longest single wait while the stop flag may come.
constexpr int kSliceMs = 50;

// The server exits at once on a level it does not know; those it knows it takes in any case.
std::wstring LogLevel(const std::wstring& value)
{
    std::wstring lower;
    for (wchar_t c : value)
        lower += static_cast<wchar_t>(std::towlower(c));
    for (const wchar_t* known : {L"verbose", L"debug", L"info", L"warn", L"error"})
        if (lower == known)
            return lower;
    return ServerOption().log_level;
}

bool FileExists(const std::wstring& path)
{
    struct stat st;
    return stat(ToNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ServerEmbedded()
{
    return FindResourceW(nullptr, MAKEINTRESOURCEW(kResourceId), L"APK") != nullptr;
}
} // namespace

class USBServerManager::Launch
{
public:
    Launch(const ServerOption& options, const UsbLaunchSettings& settings, IUsbNotify* notify,
           const std::wstring& name)
        : m_options(options), m_settings(settings), m_notify(notify), m_name(name)
    {
    }

    void Run();
    void RequestStop()
    {
        {
            std::lock_guard<std::mutex> guard(m_stopLock);
            m_stop = true;
        }
        m_stopSignal.notify_all();
    }
    uint16_t Port() const { return m_port; }
    bool Done() const { return m_done; }
    // Launches of this manager not yet ended: their tunnels, of the same name, go before this
    // one's is opened.
    void After(std::vector<std::shared_ptr<Launch>> earlier) { m_earlier = std::move(earlier); }

private:
    bool PushServer();
    // Waits, within the connection limit, for the earlier launches to end.
    void WaitForEarlierLaunches();
    bool OpenPort();
    std::unique_ptr<CProcessEx> StartServer();
    void RemoveTunnel();
    void CloseListener();
    // Accepts one connection within the limit, in short waits so a stop or the server's end is
    // seen at once.
    CTcpSocket Accept();
    // Waits up to `ms`, woken by a stop; true when the stop flag is set.
    bool Pause(int ms);
    // Waits for a command until it ends or the launch is stopped, looking every `pollMs`; true
    // when it ended, with its exit code.
    bool Poll(CProcessEx& process, int pollMs, DWORD& code);

    const ServerOption m_options;
    const UsbLaunchSettings m_settings;
    IUsbNotify* const m_notify;
    const std::wstring m_name;
    std::atomic<uint16_t> m_port{0};
    std::atomic<bool> m_closeListener{true};
    CTcpSocket m_listener;
    std::unique_ptr<CProcessEx> m_server;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    std::vector<std::shared_ptr<Launch>> m_earlier;
    // A tunnel command was cut short by a stop: whether it acted is unknown, so the tunnel goes.
    bool m_tunnelUnsure = false;
};

USBServerManager::USBServerManager() = default;

USBServerManager::~USBServerManager()
{
    Stop();
}

void USBServerManager::Start(const std::wstring& serial, const std::wstring& name)
{
    std::lock_guard<std::mutex> guard(m_runLock);
    if (m_run)
    {
        m_run->RequestStop();
        if (m_thread.joinable())
            m_retired.emplace_back(m_run, std::move(m_thread));
    }
    // Launches that have ended by now are joined without waiting.
    for (auto it = m_retired.begin(); it != m_retired.end();)
    {
        if (it->first->Done())
        {
            it->second.join();
            it = m_retired.erase(it);
        }
        else
            ++it;
    }
    m_options.serial = serial;
    auto run = std::make_shared<Launch>(m_options, m_settings, m_notify, name);
    std::vector<std::shared_ptr<Launch>> earlier;
    for (const auto& retired : m_retired)
        earlier.push_back(retired.first);
    run->After(std::move(earlier));
    m_run = run;
    m_thread = std::thread([run] { run->Run(); });
}

void USBServerManager::Stop()
{
    std::shared_ptr<Launch> run;
    std::thread thread;
    std::vector<std::pair<std::shared_ptr<Launch>, std::thread>> retired;
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        run = m_run;
        thread = std::move(m_thread);
        retired = std::move(m_retired);
        m_retired.clear();
    }
    if (run)
        run->RequestStop();
    for (auto& old : retired)
        old.second.join();
    if (thread.joinable())
        thread.join();
}

uint16_t USBServerManager::GetPort() const
{
    std::lock_guard<std::mutex> guard(m_runLock);
    return m_run ? m_run->Port() : 0;
}

bool USBServerManager::IsCurrentLaunch() const
{
    std::lock_guard<std::mutex> guard(m_runLock);
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

bool USBServerManager::Launch::Pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopLock);
    return m_stopSignal.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                                 [&] { return m_stop.load(); });
}

bool USBServerManager::Launch::Poll(CProcessEx& process, int pollMs, DWORD& code)
{
    for (;;)
    {
        // Looks at the command every `pollMs`, but sees its end and a stop at once.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(pollMs);
        do
        {
            if (process.WaitTimeout(kSliceMs, &code))
                return true;
            if (m_stop)
                return false;
        } while (std::chrono::steady_clock::now() < next);
    }
}

std::vector<std::wstring> USBServerManager::ServerCandidates(const UsbLaunchSettings& settings)
{
    if (!settings.serverFile.empty())
        return {settings.serverFile};
    std::wstring folder;
    GetModuleDir(folder);
    const std::wstring user = UserServerFolder();
    return {folder + L"scrcpy/scrcpy-server-release.apk", user + kReleaseName, user + L"scrcpy-server-release.apk"};
}

std::wstring USBServerManager::ServerFile(const UsbLaunchSettings& settings)
{
    const std::vector<std::wstring> candidates = ServerCandidates(settings);
    for (const std::wstring& file : candidates)
        if (FileExists(file))
            return file;
    return candidates.front();
}

std::wstring USBServerManager::UserServerFolder()
{
    // The program's own folder below $XDG_DATA_HOME: the user can write there, an installed
    // program's folder is root's.
    return WinUtil::GetAppDataDir();
}

std::wstring USBServerManager::UserServerFile()
{
    return UserServerFolder() + kReleaseName;
}

std::wstring USBServerManager::ServerFile() const
{
    return ServerFile(m_settings);
}

std::vector<std::wstring> USBServerManager::ServerArgs(const ServerOption& o)
{
    std::vector<std::wstring> args = {L"shell",
                                      std::wstring(L"CLASSPATH=") + kDevicePath,
                                      L"app_process",
                                      L"/",
                                      L"com.genymobile.scrcpy.Server",
                                      L"2.7",
                                      L"scid=001ff000",
                                      L"log_level=" + LogLevel(o.log_level)};
    if (!o.video_bit_rate.empty())
        args.push_back(L"video_bit_rate=" + o.video_bit_rate);
    if (o.max_size != L"0")
        args.push_back(L"max_size=" + o.max_size);
    if (o.lock_video_orientation != L"-1")
        args.push_back(L"lock_video_orientation=" + o.lock_video_orientation);
    if (o.crop != L"-")
        args.push_back(L"crop=" + o.crop);
    if (!o.control)
        args.push_back(L"control=false");
    if (o.display_id != L"0")
        args.push_back(L"display_id=" + o.display_id);
    args.push_back(L"stay_awake=true");
    if (o.video_codec_options != L"-")
        args.push_back(L"video_codec_options=" + o.video_codec_options);
    if (o.video_codec != L"-")
        args.push_back(L"video_codec=" + o.video_codec);
    // The server's own option for the raw 48 kHz 16-bit stereo sound the audio stream expects;
    // it has no option for a client-side buffer.
    args.push_back(L"audio_codec=raw");
    // Option values come from settings. adb joins the words after "shell" with blanks and the
    // phone's sh splits the line again: each is quoted for sh, so a value with a blank, a quote
    // or a backslash reaches the server whole, then for the command line that starts adb.
    for (size_t i = 0; i < args.size(); ++i)
        args[i] = QuoteCommandLineArg(i == 0 ? args[i] : QuoteShellWord(args[i]));
    return args;
}

void USBServerManager::Launch::Run()
{
    std::wstring error;
    CTcpSocket video, audio, control;
    bool tunnel = false;
    if (m_notify)
        m_notify->OnLaunchProgress(25);
    // Without a server to push, ten pushes would fail alike and the window would blame the phone.
    if (!FileExists(ServerFile(m_settings)) && !ServerEmbedded())
    {
        std::wstring looked;
        for (const std::wstring& file : ServerCandidates(m_settings))
            looked += (looked.empty() ? L"" : L", ") + file;
        OutputDebugStringW((L"Err:USB launch: no phone-side server at " + looked + L" and none built in\n").c_str());
        error = kErrNoServer;
    }
    else if (!PushServer())
        error = kErrPush;
    else
    {
        if (m_notify)
            m_notify->OnLaunchProgress(50);
        WaitForEarlierLaunches();
        tunnel = OpenPort();
        if (!tunnel)
            error = kErrPort;
        else
        {
            if (m_notify)
                m_notify->OnLaunchProgress(75);
            m_server = StartServer();
            if (!m_server)
                error = kErrServer;
            else if (m_notify)
                m_notify->OnLaunchProgress(100);
        }
    }
    if (error.empty())
    {
        video = Accept();
        audio = Accept();
        // Without control the server opens two connections, not three.
        if (m_options.control)
            control = Accept();
        CloseListener();
    }
    if (m_notify)
        m_notify->OnServerResult(&video, &control, &audio, error, m_name);
    else
    {
        // Nobody took them.
        for (CTcpSocket* s : {&video, &audio, &control})
            if (s->IsValid())
                s->Close();
    }

    while (m_server && !m_stop)
    {
        DWORD code = 0;
        if (m_server->Wait(false, &code))
            break;
        Pause(m_settings.watchMs);
    }
    if (m_server)
        m_server->Terminate();
    // The tunnel goes whenever it was opened, also when the server never started.
    if (tunnel || m_tunnelUnsure)
        RemoveTunnel();
    if (m_server)
    {
        m_server->Wait(true, nullptr);
        m_server.reset();
    }
    CloseListener();
    m_done = true;
}

void USBServerManager::Launch::WaitForEarlierLaunches()
{
    // An earlier launch still taking its tunnel down would take this one's with it. An adb that
    // hangs there must not hold every later launch of the phone: the wait lasts no longer than
    // a connection may take, then the tunnel is opened all the same.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.acceptMs);
    bool waiting = false;
    for (const auto& earlier : m_earlier)
    {
        while (!earlier->Done() && !m_stop)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            Pause(static_cast<int>(std::min<long long>(left.count(), kSliceMs)));
        }
        waiting |= !earlier->Done();
    }
    m_earlier.clear();
    if (waiting && !m_stop)
        OutputDebugStringW((L"USB launch: the earlier launch's tunnel removal has not ended after " +
                            std::to_wstring(m_settings.acceptMs) + L" ms; opening the tunnel all the same\n")
                               .c_str());
}

void USBServerManager::Launch::RemoveTunnel()
{
    auto remove = AdbReverseRemove(m_options.serial, kSocketName);
    if (!remove)
        return;
    // Waited for after a stop too, so the tunnel is down before the launch ends; but an adb that
    // hangs there must not hold the stop, and the window's close with it.
    if (remove->WaitTimeout(static_cast<DWORD>(std::max(m_settings.removeLimitMs, 0)), nullptr))
        return;
    remove->Terminate();
    remove->Wait(true, nullptr);
    OutputDebugStringW((L"USB launch: the tunnel removal has not ended after " +
                        std::to_wstring(m_settings.removeLimitMs) + L" ms; adb was ended\n")
                           .c_str());
}

bool USBServerManager::Launch::PushServer()
{
    const std::wstring local = ServerFile(m_settings);
    std::unique_ptr<CProcessEx> push;
    bool pushed = false;
    for (int attempt = 0; attempt < m_settings.pushAttempts && !m_stop; ++attempt)
    {
        std::wstring file = local;
        if (!FileExists(local))
        {
            WinUtil::EnsureAppDataDir();
            WinUtil::EnsureDir(WinUtil::GetTempDir());
            file = WinUtil::GetTempDir() + L"scrcpy-server.apk";
            WinUtil::SaveResourceToFile(L"APK", MAKEINTRESOURCEW(kResourceId), file);
        }
        push = AdbPush(m_options.serial, file, kDevicePath);
        if (!push)
            break;
        DWORD code = 1;
        Poll(*push, m_settings.pushPollMs, code);
        if (code == 0)
        {
            pushed = true;
            break;
        }
        Pause(m_settings.pushRetryMs);
        push->Terminate();
        push.reset();
    }
    if (push)
        push->Terminate();
    return pushed;
}

bool USBServerManager::Launch::OpenPort()
{
    for (int i = 0; i < m_settings.portCount && !m_stop; ++i)
    {
        const int port = m_settings.firstPort + i;
        if (port > 65535)
            break;
        DWORD code = static_cast<DWORD>(-1);
        auto reverse = AdbReverse(m_options.serial, static_cast<uint16_t>(port), kSocketName);
        // A stop cuts a hanging adb short.
        if (reverse && !Poll(*reverse, m_settings.removePollMs, code))
        {
            reverse->Terminate();
            m_tunnelUnsure = true;
            break;
        }
        if (code != 0)
            break;
        m_listener = CTcpSocket::Listen(0x7F000001, static_cast<uint16_t>(port), 3);
        if (m_listener.IsValid())
        {
            m_port = static_cast<uint16_t>(port);
            break;
        }
        DWORD removed = 0;
        if (auto remove = AdbReverseRemove(m_options.serial, kSocketName);
            remove && !Poll(*remove, m_settings.removePollMs, removed))
        {
            remove->Terminate();
            m_tunnelUnsure = true;
            break;
        }
    }
    return m_listener.IsValid();
}

std::unique_ptr<CProcessEx> USBServerManager::Launch::StartServer()
{
    return RunAdb(m_options.serial.c_str(), ServerArgs(m_options), INVALID_HANDLE_VALUE,
                  INVALID_HANDLE_VALUE);
}

CTcpSocket USBServerManager::Launch::Accept()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.acceptMs);
    AcceptRest rest("USB launch");
    while (!m_stop)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const int wait = static_cast<int>(std::min<long long>(left.count(), 100));
        // At the descriptor limit the server's connection waits in the backlog and the listener
        // stays readable: the wait goes on without it for a while.
        if (const int resting = rest.LeftMs(); resting > 0)
            ::poll(nullptr, 0, std::min(resting, wait));
        else
        {
            CTcpSocket s = m_listener.AcceptTimeout(wait);
            if (s.IsValid())
            {
                rest.Accepted();
                return s;
            }
            rest.Failed(errno);
        }
        // A server that has ended connects nothing more (one that refused its options ends at
        // once): what it connected before is taken above, from the backlog.
        if (m_server && m_server->Wait(false, nullptr))
            return m_listener.AcceptTimeout(0);
    }
    return CTcpSocket();
}

void USBServerManager::Launch::CloseListener()
{
    if (m_listener.IsValid() && m_closeListener.exchange(false))
    {
        m_listener.Shutdown(SD_BOTH);
        m_listener.Close();
    }
}

bool USBServerManager::LaunchCompanionApp()
{
    auto process =
        RunAdb(m_options.serial.c_str(), {L"shell", L"am", L"start", L"com.qv.vnscreenx/.MainActivity"},
               INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
    if (!process)
        return false;
    DWORD code = 1;
    process->Wait(true, &code);
    return code == 0;
}
} // namespace Android
