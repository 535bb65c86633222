#pragma once
// A folder of its own for one test (mkdtemp under $TMPDIR or /tmp), removed with its content
// when the object goes away, so tests running in parallel never share files.
#include "utility/TextConv.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class ScratchDir
{
public:
    ScratchDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vnsm-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The folder and a path inside it as the program's wide text (UTF-8 paths, whatever the
    // process locale is).
    std::wstring File(const std::string& name) const { return Utf8ToWide((m_path / name).string()); }
    std::wstring Wide() const { return Utf8ToWide(m_path.string()); }

private:
    std::filesystem::path m_path;
};
