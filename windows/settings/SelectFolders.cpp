/*
 * Runs an external folder chooser as a child process and turns its output into a list of paths. A
 * worker thread starts the child, collects its output and waits for it, while the calling thread
 * runs a nested message loop. The worker sets an atomic flag and then posts a message, so the
 * loop's filter sees the flag and quits. The exit status and output are plain locals shared with
 * the worker, read only after it is joined.
 */
#include "windows/settings/SelectFolders.h"

#include "platform/soui/core/SMessageLoop.h"
#include "platform/win/WinError.h"
#include "platform/win/WinUser.h"
#include "utility/TextConv.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace
{
constexpr DWORD kErrorCancelled = 1223;

std::string FindChooser()
{
    // A chooser named here is used as given and must be a path, since posix_spawn does not search
    // PATH.
    if (const char* named = std::getenv("VNSM_FOLDER_CHOOSER"); named && *named)
        return named;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    // Empty entries are skipped: "/a::/b" tries /a/zenity, then /b/zenity.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/zenity").c_str(), X_OK) == 0)
            return dir + "/zenity";
    return {};
}

bool IsFolder(const std::wstring& path)
{
    struct stat st;
    return !path.empty() && stat(WideToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs the chooser to its end; its exit status (-1 when it could not run) and its output.
int RunChooser(const std::vector<std::string>& args, std::string& out)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on stdout does not inherit O_CLOEXEC, so it survives the exec while both
    // original pipe ends close in the child.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop below would never reach end of file.
    close(pipeFds[1]);
    if (spawned != 0)
    {
        close(pipeFds[0]);
        return -1;
    }
    char buf[4096];
    // Draining before waitpid keeps a child with much output from blocking on a full pipe.
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) != 0;)
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends the nested loop once the chooser has ended (the worker wakes the thread with a post).
class ChooserDone : public SOUI::IMessageFilter
{
public:
    ChooserDone(SOUI::SMessageLoop& loop, const std::atomic<bool>& done) : m_loop(loop), m_done(done) {}
    BOOL PreTranslateMessage(MSG*) override
    {
        if (m_done.load())
            m_loop.Quit();
        return FALSE;
    }

private:
    SOUI::SMessageLoop& m_loop;
    const std::atomic<bool>& m_done;
};
} // namespace

HRESULT SelectFolders(HWND owner, bool single, const std::wstring& startFolder, std::vector<std::wstring>& paths)
{
    paths.clear();
    const std::string chooser = FindChooser();
    if (chooser.empty())
        return E_FAIL;
    std::vector<std::string> args{chooser, "--file-selection", "--directory"};
    if (!single)
        args.insert(args.end(), {"--multiple", "--separator=\n"});
    if (IsFolder(startFolder))
        args.push_back("--filename=" + WideToUtf8(startFolder) + "/");

    std::atomic<bool> done{false};
    int status = -1;
    std::string out;
    const DWORD ui = GetCurrentThreadId();
    std::thread worker(
        [&]
        {
            status = RunChooser(args, out);
            // The flag is set before the post, so the filter finds it true when the wake-up
            // message arrives.
            done.store(true);
            PostThreadMessageW(ui, WM_NULL, 0, 0);
        });
    // An owner that was already disabled stays disabled afterwards.
    const bool wasEnabled = owner && IsWindowEnabled(owner);
    if (wasEnabled)
        EnableWindow(owner, FALSE);
    SOUI::SMessageLoop loop;
    ChooserDone filter(loop, done);
    loop.AddMessageFilter(&filter);
    // If the worker has already finished, the loop is skipped.
    if (!done.load())
        loop.Run();
    worker.join();
    if (wasEnabled)
        EnableWindow(owner, TRUE);

    // Status 0 means chosen and 1 cancelled; -1 or, say, 127 counts as failure.
    if (status < 0 || status > 1)
        return E_FAIL;
    std::stringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            paths.push_back(Utf8ToWide(line));
    if (status == 1 || paths.empty())
    {
        paths.clear();
        return HRESULT_FROM_WIN32(kErrorCancelled);
    }
    if (single && paths.size() > 1)
        paths.resize(1);
    return S_OK;
}
