// What writers into a captured stream's pipe hand the debug output: each line once and whole,
// NULs kept, a long line in pieces, and never a writer held up by a line's length.
#include "platform/win/CapturedStream.h"

#include "platform/win/DebugOutput.h"
#include "tests/support/ProcText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A captured stream on a pipe of its own, read by its own thread, whose pieces the test keeps
// (none when `keep` is false: nothing listens then, as in a run without VNSM_DEBUG).
class StreamRig
{
public:
    explicit StreamRig(bool keep = true)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_write = fds[1];
        if (keep)
            DebugOutput::SetSink(
                [this](const std::wstring& piece)
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_pieces.push_back(piece);
                });
        m_stream = std::make_unique<CapturedStream>(fds[0]);
        m_reader = std::thread([this] { m_stream->Run(); });
    }
    ~StreamRig()
    {
        CloseAndWait();
        DebugOutput::SetSink(nullptr);
    }

    int WriteFd() const { return m_write; }
    bool Write(const std::string& bytes) const
    {
        for (size_t done = 0; done < bytes.size();)
        {
            const ssize_t n = ::write(m_write, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Every writer gone: the reader hands on the last piece and ends.
    std::vector<std::wstring> CloseAndWait()
    {
        if (m_write >= 0)
            ::close(std::exchange(m_write, -1));
        if (m_reader.joinable())
            m_reader.join();
        std::lock_guard<std::mutex> hold(m_lock);
        return m_pieces;
    }

private:
    int m_write = -1;
    std::unique_ptr<CapturedStream> m_stream;
    std::thread m_reader;
    std::mutex m_lock;
    std::vector<std::wstring> m_pieces;
};

std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

long HighWaterKiB()
{
    const std::string status = vnsm_test::ReadProcText("/proc/self/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}
} // namespace

TEST(CapturedStream, HandsOnEachLineWholeWithItsNulsAndALongLineInPieces)
{
    const size_t cap = CapturedStream::kPieceCap;
    const std::string x(cap, 'x');
    struct Case
    {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::wstring> pieces;
    };
    const Case cases[] = {
        {"a NUL inside a line", {std::string("abc\0def\n", 8)}, {std::wstring(L"abc\0def\n", 8)}},
        {"lines split across writes", {"ab", "c\nde", "f\n"}, {L"abc\n", L"def\n"}},
        {"a last piece without its end", {"one\nno end"}, {L"one\n", L"no end\n"}},
        {"a line as long as a piece", {x + "\n"}, {Wide(x + "\n")}},
        {"a line longer than two pieces", {x, x + "tail\n"}, {Wide(x), Wide(x), L"tail\n"}},
        // "é" is two bytes: the first piece ends before it rather than cutting it in two.
        {"a character at a piece's end", {x.substr(1) + "\xC3\xA9!\n"}, {Wide(x.substr(1)), L"\u00E9!\n"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StreamRig rig;
        for (const std::string& w : c.writes)
            ASSERT_TRUE(rig.Write(w));
        EXPECT_EQ(rig.CloseAndWait(), c.pieces);
    }
}

TEST(CapturedStream, SeveralThreadsLinesArriveWholeAndOnce)
{
    StreamRig rig;
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back(
            [&rig, t]
            {
                for (int i = 0; i < kLines; ++i)
                {
                    // One write per line, as stdio writes a line to an unbuffered stderr.
                    const std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                             std::string(40 + (i * 37) % 900, '.') + "\n";
                    EXPECT_TRUE(rig.Write(line));
                }
            });
    for (std::thread& w : writers)
        w.join();
    std::map<std::wstring, int> seen;
    for (const std::wstring& piece : rig.CloseAndWait())
        ++seen[piece];
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
        {
            const std::string line =
                "thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(40 + (i * 37) % 900, '.') + "\n";
            EXPECT_EQ(seen[Wide(line)], 1) << line;
        }
}

// 16 MiB without a line end, nothing listening: the writer is never held up by the line's
// length, and the stream holds no more than a piece of it. Before, each read searched the whole
// line again and kept it whole: seconds for the writer and the line's size in memory.
TEST(CapturedStream, ALongLineWithoutItsEndHoldsUpNoWriterNorMemory)
{
    StreamRig rig(false);
    const std::string chunk(64 * 1024, 'x');
    // The peak from here on (the kernel resets it on "5").
    {
        const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "5", 1), 1);
        ::close(fd);
    }
    const long before = HighWaterKiB();
    ASSERT_GT(before, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 16 * 16; ++i)
        ASSERT_TRUE(rig.Write(chunk));
    rig.CloseAndWait();
    const auto took = std::chrono::steady_clock::now() - start;
    const long grown = HighWaterKiB() - before;
    // Far beyond what the reading needs on a busy machine, far below a whole line's cost.
    EXPECT_LT(took, std::chrono::seconds(4));
    EXPECT_LT(grown, 8 * 1024) << "KiB";
}
