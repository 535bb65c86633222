// A child program for the process tests. The first argument picks what it does:
//   args ...        writes every further argument to stdout, each ended by a NUL byte
//   exit N          ends with exit code N
//   echo            copies stdin to stdout until stdin ends
//   spew N          writes N bytes to stdout and one line to stderr
//   fds             writes the numbers of its open descriptors, one per line
//   pid-then-echo   writes its process id and a line feed, then does what "echo" does
//   hang            waits until it is killed
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

static void WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0)
    {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            exit(3);
        p += w;
        n -= static_cast<size_t>(w);
    }
}

static int Echo()
{
    char buf[4096];
    ssize_t n;
    while ((n = read(0, buf, sizeof(buf))) > 0)
        WriteAll(1, buf, static_cast<size_t>(n));
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "args")
    {
        for (int i = 2; i < argc; ++i)
            WriteAll(1, argv[i], strlen(argv[i]) + 1);
        return 0;
    }
    if (mode == "exit" && argc > 2)
        return atoi(argv[2]);
    if (mode == "echo")
        return Echo();
    if (mode == "spew" && argc > 2)
    {
        size_t n = strtoul(argv[2], nullptr, 10);
        std::string chunk(65536, 'x');
        while (n > 0)
        {
            size_t k = n < chunk.size() ? n : chunk.size();
            WriteAll(1, chunk.data(), k);
            n -= k;
        }
        WriteAll(2, "done\n", 5);
        return 0;
    }
    if (mode == "fds")
    {
        DIR* d = opendir("/proc/self/fd");
        if (!d)
            return 4;
        std::string out;
        while (dirent* e = readdir(d))
        {
            if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d))
                continue;
            out += e->d_name;
            out += '\n';
        }
        closedir(d);
        WriteAll(1, out.data(), out.size());
        return 0;
    }
    if (mode == "pid-then-echo")
    {
        std::string line = std::to_string(getpid()) + "\n";
        WriteAll(1, line.data(), line.size());
        return Echo();
    }
    if (mode == "hang")
    {
        for (;;)
            pause();
    }
    return 2;
}
