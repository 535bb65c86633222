/*
 * Spawns a program, waits for it to end and returns its exit code and standard output. The
 * environment and argument strings are built first, then the pointer arrays over them, and these
 * must stay unchanged until posix_spawn returns. Output goes to a scratch file that is read after
 * the child has ended, so a full pipe cannot block it. Standard error is not redirected, and
 * standard input is empty.
 */
#include "tests/support/PrepAgentChild.h"

#include "tests/support/ScratchDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vnsm_test
{
namespace
{
// A full path, because posix_spawn does not search PATH.
const char* const kUnshare = "/usr/bin/unshare";
// The test's root becomes an ordinary user inside, who owns what root owns outside.
const char* const kAsUser[] = {kUnshare, "--map-user=1000", "--map-group=1000", "--"};
} // namespace

AgentRun RunAgentChild(const std::vector<std::string>& args, const AgentRunOptions& options)
{
    AgentRun run;
    const char* bin = std::getenv("VNSM_BIN_DIR");
    const std::string program =
        options.program.empty() ? std::string(bin ? bin : VNSM_BIN_DIR) + "/PrepAgent" : options.program;

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Inherited entries that the options replace are left out, so no name appears twice. The
        // name ends at the first '=': A=b=c has the name A.
        if (!options.env.count(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : options.env)
        env.push_back(name + "=" + value);

    std::vector<char*> argv;
    std::string launcher = program;
    // Without root the program is started directly, as the test is then an ordinary user already.
    if (options.asUser && geteuid() == 0)
    {
        launcher = kUnshare;
        for (const char* a : kAsUser)
            argv.push_back(const_cast<char*>(a));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Filled only once env is complete; a later push_back could move the strings and leave these
    // pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    ScratchDir scratch;
    const std::string out = (scratch.Path() / "stdout").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Actions run in the order added, so the child changes folder after its files are opened; a
    // relative program path is then looked up from the new folder.
    if (!options.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    pid_t pid = 0;
    // The error comes back as the return value, not through errno.
    const int rc = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    int status = 0;
    // A signal may interrupt the wait, which is then repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A child ended by a signal keeps the exit code -1.
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}
} // namespace vnsm_test
