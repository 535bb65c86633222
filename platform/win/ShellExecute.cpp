#include "platform/win/ShellExecute.h"

#include "platform/win/PlatformText.h"
#include "platform/win/WindowsArguments.h"

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
std::mutex g_executeMutex;
ShellExecuteService::Handler g_handler;

std::string Tool(const char* var, const char* fallback)
{
    const char* v = std::getenv(var);
    return v && *v ? v : fallback;
}

std::wstring Lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring Unquote(std::wstring s)
{
    if (s.size() >= 2 && s.front() == L'"' && s.back() == L'"')
        return s.substr(1, s.size() - 2);
    return s;
}

// Parameters split as a Windows program would read them, so a line built by quoting each value
// by the inverse rules gives the values back.
std::vector<std::string> SplitParameters(const std::wstring& params)
{
    std::vector<std::string> out;
    for (const std::wstring& arg : SplitWindowsArguments(params))
        out.push_back(PlatformText::ToUtf8(arg));
    return out;
}

// A program to start rather than a document to open: an absolute path to an executable file.
bool IsProgram(const std::wstring& file)
{
    if (file.empty() || file[0] != L'/')
        return false;
    const std::string path = PlatformText::ToUtf8(file);
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::wstring FolderOf(const std::wstring& path)
{
    std::wstring p = path;
    while (p.size() > 1 && (p.back() == L'/' || p.back() == L'\\'))
        p.pop_back();
    const size_t pos = p.find_last_of(L"/\\");
    if (pos == std::wstring::npos)
        return L".";
    return pos == 0 ? L"/" : p.substr(0, pos);
}

// 0 when started, else the errno of the start.
int Spawn(const std::vector<std::string>& args, const std::string& directory)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // What the shell starts lives on its own and may outlive the program: it must not write into
    // the program's captured streams, whose reader goes with the program.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return rc;
    // The shell never reports the started program's end; reap it so it leaves no zombie.
    std::thread(
        [pid]
        {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return 0;
}
} // namespace

namespace ShellExecuteService
{
std::vector<std::string> Translate(const Call& call)
{
    const std::wstring verb = Lower(call.verb.empty() ? L"open" : call.verb);
    const std::wstring file = Lower(call.file);
    if (call.file.empty())
        return {};
    if (verb == L"runas")
    {
        std::vector<std::string> args{Tool("VNSM_ELEVATE", "pkexec"), PlatformText::ToUtf8(call.file)};
        for (std::string& a : SplitParameters(call.parameters))
            args.push_back(std::move(a));
        return args;
    }
    if (verb != L"open" && verb != L"explore")
        return {};
    // A program is started with its parameters, as the shell does for one.
    if (verb == L"open" && IsProgram(call.file))
    {
        std::vector<std::string> args{PlatformText::ToUtf8(call.file)};
        for (std::string& a : SplitParameters(call.parameters))
            args.push_back(std::move(a));
        return args;
    }
    std::wstring target = call.file;
    if (file == L"explorer.exe" || file == L"explorer")
    {
        std::wstring params = call.parameters;
        if (Lower(params.substr(0, 8)) == L"/select,")
            target = FolderOf(Unquote(params.substr(8)));
        else
            target = Unquote(params);
        if (target.empty())
            return {};
    }
    return {Tool("VNSM_SHELL_OPEN", "xdg-open"), PlatformText::ToUtf8(target)};
}

Handler SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(g_executeMutex);
    Handler old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}
} // namespace ShellExecuteService

HINSTANCE ShellExecuteW(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                        const wchar_t* directory, int show)
{
    const ShellExecuteService::Call call{owner,
                                         verb ? verb : L"",
                                         file ? file : L"",
                                         parameters ? parameters : L"",
                                         directory ? directory : L"",
                                         show};
    const std::vector<std::string> args = ShellExecuteService::Translate(call);
    ShellExecuteService::Handler handler;
    {
        std::lock_guard<std::mutex> lock(g_executeMutex);
        handler = g_handler;
    }
    // The shell's numbers: 2 nothing found to start, 5 access denied, 31 no way to start it.
    INT_PTR result = 2;
    if (!args.empty())
    {
        if (handler)
            result = handler(call, args) ? 42 : 2;
        else
        {
            const int rc = Spawn(args, PlatformText::ToUtf8(call.directory));
            result = rc == 0 ? 42 : rc == ENOENT ? 2 : rc == EACCES ? 5 : 31;
        }
    }
    return reinterpret_cast<HINSTANCE>(result);
}
