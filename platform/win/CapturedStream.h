#pragma once
// The read end of a pipe that stands in for standard output and error: what arrives reaches the
// debug output line by line, a line longer than kPieceCap in pieces, so a writer never waits on
// the length of a line. The last bytes read stay at hand for a crash's report.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>

class CapturedStream
{
public:
    // As the FFmpeg log route cuts its lines: bytes of text in one hand-on, its line end apart.
    static constexpr std::size_t kPieceCap = 2047;
    // What a crash's report can show of the lines already handed on.
    static constexpr std::size_t kRecent = 4096;

    // Takes `readFd` and makes it non-blocking.
    explicit CapturedStream(int readFd);
    ~CapturedStream();
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    // Reads until every writer has closed (the last piece is then handed on with a line end),
    // Finish() ran, or a crash took the pipe.
    void Run();
    // Hands on what the pipe holds now and the last piece, at once, from the calling thread
    // (the process's exit); Run() ends.
    void Finish();
    // Async-signal-safe, for a dying process: writes to `fd` what was read lately and not shown
    // on the terminal, then what the pipe still holds. The pipe is not read again afterwards.
    void Spill(int fd);
    // Async-signal-safe: all of `data` to `fd`, or as much as it takes.
    static void WriteBytes(int fd, const char* data, std::size_t size);

private:
    // The pipe and what was read from it are one thread's at a time: the reader's, the exit's
    // or a crash's, which keeps them.
    bool Take();
    void Release();
    ssize_t ReadAndHand(char* buf, std::size_t size);
    void Hand(const char* data, std::size_t size);
    void HandLastPiece();
    void Emit(std::uint64_t endOffset);

    const int m_fd;
    std::mutex m_lock; // the reader thread against Finish()
    bool m_finished = false;
    std::string m_piece; // the line read so far, shorter than kPieceCap
    std::atomic<pid_t> m_owner{0}; // the thread that has the pipe (0: none)
    char m_recent[kRecent];          // the last bytes read, as a ring
    std::atomic<std::uint64_t> m_read{0};  // bytes read in all
    std::atomic<std::uint64_t> m_shown{0}; // of these, the ones the terminal has shown
};
