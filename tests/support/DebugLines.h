#pragma once
// The debug output's lines while the object lives, to count and to wait for.
#include "platform/win/DebugOutput.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vnsm_test
{
class DebugLines
{
public:
    DebugLines()
        : m_previous(DebugOutput::SetSink(
              [this](const std::wstring& line)
              {
                  std::lock_guard guard(m_lock);
                  m_lines.push_back(line);
                  m_added.notify_all();
              }))
    {
    }
    ~DebugLines() { DebugOutput::SetSink(m_previous); }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    int Count(const std::wstring& line)
    {
        std::lock_guard guard(m_lock);
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
    }
    // How many times `line` came before the first `later` (every time when `later` did not come).
    int CountBefore(const std::wstring& line, const std::wstring& later)
    {
        std::lock_guard guard(m_lock);
        const auto end = std::find(m_lines.begin(), m_lines.end(), later);
        return static_cast<int>(std::count(m_lines.begin(), end, line));
    }
    // Whether `line` came within the bound.
    bool WaitFor(const std::wstring& line, int ms = 10000)
    {
        std::unique_lock guard(m_lock);
        return m_added.wait_for(guard, std::chrono::milliseconds(ms),
                                [&]
                                { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_added;
    std::vector<std::wstring> m_lines;
    DebugOutput::Sink m_previous;
};
} // namespace vnsm_test
