#pragma once
// Fetches the phone-side server's release file for a user who has none: at most the release's
// size plus one byte is taken, the size and SHA-256 must match, and only then is the file renamed
// into place from a temporary file beside it. Anything else places nothing and leaves a file
// already there as it was.
#include "utility/CurlHttpBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Android
{
// What is fetched: the release, or for tests and mirrors the address, checksum and size that
// VNSM_SERVER_URL, VNSM_SERVER_SHA256 and VNSM_SERVER_SIZE name (as scripts/get-server.sh reads them).
struct ServerRelease
{
    std::string url;
    std::string sha256; // lower-case hex
    std::int64_t size = 0;

    static ServerRelease Official();
    static ServerRelease FromEnvironment();
};

class ServerDownload : public CCurlHttpBase
{
public:
    enum class Result
    {
        Placed,
        NoNetwork,     // no answer: no connection, no such host, or silence until the time ran out
        BrokeOff,      // the answer began and ended or stalled before the whole file came
        NotAllowed,    // the address, or a redirect, led to a scheme not fetched, or redirected too often
        NotUnderstood, // the answer was not HTTP as it must be (status line, a header, its encoding)
        Refused,       // it answered with an error
        WrongSize,     // another length, none, or more or fewer bytes than the release has
        WrongChecksum,
        DiskFull,
        NotWritten,    // the folder or file could not be made or written
        Stopped,
        Failed,        // any other transfer failure; Detail() says which
    };

    ServerDownload(ServerRelease release, std::wstring destination);
    ~ServerDownload() override;

    // Called on the download's thread with the bytes taken so far and the release's size.
    void SetProgress(std::function<void(std::int64_t, std::int64_t)> progress) { m_progress = std::move(progress); }
    // Downloads on the caller's thread; once only.
    Result Run();
    // From any thread: the transfer ends at its next progress report.
    void Stop() { m_stop = true; }
    // A server that sends nothing for about this long (libcurl measures its rate over a few
    // seconds more) ends the download; before Run.
    void SetStallSeconds(long seconds) { m_stallSeconds = seconds; }

    std::int64_t Taken() const { return m_taken; }
    // The HTTP status of a refused answer.
    long Status() const { return m_refusedStatus; }
    // libcurl's or the system's text for a failure: for the kinds of transfer failure above,
    // libcurl's own words.
    const std::wstring& Detail() const { return m_detail; }
    const std::wstring& Destination() const { return m_destination; }

    bool curSetOptEx() override;
    size_t onWrite(const void* data, size_t size, size_t count) override;

private:
    enum class Fault
    {
        None,
        WrongSize,
        DiskFull,
        NotWritten
    };
    static int ProgressEntry(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    Result Finish(Result result);
    Result TransferFailure(CURLcode code);
    bool CheckLength();

    ServerRelease m_release;
    std::wstring m_destination;
    std::string m_temp;
    int m_fd = -1;
    void* m_digest = nullptr; // EVP_MD_CTX
    std::function<void(std::int64_t, std::int64_t)> m_progress;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_taken{0};
    std::int64_t m_reported = -1;
    bool m_lengthChecked = false;
    Fault m_fault = Fault::None;
    long m_refusedStatus = 0;
    long m_stallSeconds = 30;
    std::wstring m_detail;
};
} // namespace Android
