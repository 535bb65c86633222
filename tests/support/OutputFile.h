#pragma once
// A file a child writes its standard output and error into (CProcessEx::SetStdOutput), so a
// test reads afterwards all it wrote, however much, without draining a pipe while it runs.
#include "platform/win/Handle.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

class OutputFile : public WinHandle::Object
{
public:
    explicit OutputFile(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
    }
    ~OutputFile() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    int StdFd() override { return m_fd; }

    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

private:
    int m_fd;
};
