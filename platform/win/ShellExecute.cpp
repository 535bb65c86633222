#include "platform/win/ShellExecute.h"

#include "platform/win/PlatformText.h"

#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
std::mutex g_mutex;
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

// Splits parameters at blanks outside double quotes; quotes are removed.
std::vector<std::string> SplitParameters(const std::wstring& params)
{
    std::vector<std::string> out;
    std::wstring cur;
    bool quoted = false, any = false;
    for (wchar_t c : params)
    {
        if (c == L'"')
        {
            quoted = !quoted;
            any = true;
        }
        else if ((c == L' ' || c == L'\t') && !quoted)
        {
            if (any)
                out.push_back(PlatformText::ToUtf8(cur));
            cur.clear();
            any = false;
        }
        else
        {
            cur += c;
            any = true;
        }
    }
    if (any)
        out.push_back(PlatformText::ToUtf8(cur));
    return out;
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

bool Spawn(const std::vector<std::string>& args, const std::string& directory)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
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
    return true;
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
    std::lock_guard<std::mutex> lock(g_mutex);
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
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_handler;
    }
    bool started = false;
    if (!args.empty())
        started = handler ? handler(call, args) : Spawn(args, PlatformText::ToUtf8(call.directory));
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(started ? 42 : 2));
}
