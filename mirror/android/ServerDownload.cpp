/*
 * Downloads one release file on the caller's thread and puts it in place only after its size and
 * SHA-256 have matched. Run makes the temporary file and the hash context, then lets libcurl drive
 * the transfer: onWrite stores, hashes and counts each block, while ProgressEntry reports the
 * count and carries a stop back. A refusal inside onWrite is kept in m_fault, which Run consults
 * before libcurl's own code; TransferFailure sorts the remaining errors. Every return from Run
 * passes through Finish, which closes the file and deletes it unless it was placed.
 */
#include "mirror/android/ServerDownload.h"

#include "platform/win/DebugOutput.h"
#include "utility/FilePath.h"
#include "utility/TextConv.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace Android
{
namespace
{
// Address, checksum and size describe one file and must change together. The launch code also
// passes "2.7" as the server's version argument, so a new release has to change there too.
constexpr const char* kReleaseUrl = "https://github.com/Genymobile/scrcpy/releases/download/v2.7/scrcpy-server-v2.7";
constexpr const char* kReleaseSha256 = "a23c5659f36c260f105c022d27bcb3eafffa26070e7baa9eda66d01377a1adba";
constexpr std::int64_t kReleaseSize = 71200;
constexpr int kConnectMs = 30000;
constexpr int kTotalMs = 600000;

// An unset variable and an empty one both come back empty, so callers treat them alike.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool IsSha256Hex(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

EVP_MD_CTX* Digest(void* p) { return static_cast<EVP_MD_CTX*>(p); }
} // namespace

ServerRelease ServerRelease::Official()
{
    return {kReleaseUrl, kReleaseSha256, kReleaseSize};
}

ServerRelease ServerRelease::FromEnvironment()
{
    // Each variable replaces its own field only: with just VNSM_SERVER_URL set, the file from that
    // address must still match the official checksum and size.
    ServerRelease release = Official();
    if (const std::string url = Env("VNSM_SERVER_URL"); !url.empty())
        release.url = url;
    if (std::string sha = Env("VNSM_SERVER_SHA256"); !sha.empty())
    {
        // Run compares checksums as plain strings against hex it builds in lower case, so an
        // upper-case value would never match.
        for (char& c : sha)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (IsSha256Hex(sha))
            release.sha256 = sha;
        else
            OutputDebugStringA("Err:VNSM_SERVER_SHA256 is not 64 hex digits; the release's checksum stays\n");
    }
    if (const std::string size = Env("VNSM_SERVER_SIZE"); !size.empty())
    {
        char* end = nullptr;
        // strtoll reports overflow only through errno and leaves it alone on success, so an old
        // value must be cleared first. The test of end refuses trailing text: "71200k" stops at
        // the k and the official size stays.
        errno = 0;
        const long long value = std::strtoll(size.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0' && value > 0)
            release.size = value;
        else
            OutputDebugStringA("Err:VNSM_SERVER_SIZE is not a positive number; the release's size stays\n");
    }
    return release;
}

// The base is initialised before the members, so it reads the address while the parameter still
// holds it; the move into m_release comes after.
ServerDownload::ServerDownload(ServerRelease release, std::wstring destination)
    : CCurlHttpBase(release.url.c_str(), nullptr, kConnectMs, kTotalMs, false), m_release(std::move(release)),
      m_destination(std::move(destination))
{
}

// After Run, Finish has already reset m_fd and m_temp, so normally only the hash context is left
// to free. The first two steps matter when Run was left early, for instance by an exception.
ServerDownload::~ServerDownload()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    if (m_digest)
        EVP_MD_CTX_free(Digest(m_digest));
}

// A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which TransferFailure
// turns into Stopped. libcurl also calls this while no data arrives, so a stop gets through on a
// silent connection.
int ServerDownload::ProgressEntry(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* d = static_cast<ServerDownload*>(self);
    if (d->m_stop)
        return 1;
    const std::int64_t taken = d->m_taken;
    // m_reported starts at -1, so the first call reports 0 bytes; after that, calls without new
    // bytes stay quiet.
    if (d->m_progress && taken != d->m_reported)
    {
        d->m_reported = taken;
        d->m_progress(taken, d->m_release.size);
    }
    return 0;
}

// The chain ends at the first option that fails. The file scheme is accepted for the address
// itself but not for redirects, so a server cannot point the download at a local file. FAILONERROR
// turns statuses from 400 up into an error, so an error page's text is not taken for the release.
bool ServerDownload::curSetOptEx()
{
    // A release address redirects to where the file lies; an answer longer than the release is
    // refused by its length before any of it is taken.
    return SetOpt(CURLOPT_FOLLOWLOCATION, 1L) && SetOpt(CURLOPT_MAXREDIRS, 10L) &&
           SetOpt(CURLOPT_PROTOCOLS_STR, "http,https,file") && SetOpt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
           SetOpt(CURLOPT_FAILONERROR, 1L) && SetOpt(CURLOPT_HTTPGET, 1L) &&
           SetOpt(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_release.size)) &&
           SetOpt(CURLOPT_XFERINFOFUNCTION, &ServerDownload::ProgressEntry) &&
           SetOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this)) && SetOpt(CURLOPT_NOPROGRESS, 0L) &&
           // A server that stops sending would otherwise hold the download to the total limit.
           SetOpt(CURLOPT_LOW_SPEED_LIMIT, 1L) && SetOpt(CURLOPT_LOW_SPEED_TIME, m_stallSeconds);
}

// Runs once, at the first non-empty block, when the headers are complete. libcurl gives -1 for an
// unknown length.
bool ServerDownload::CheckLength()
{
    // The length the answer announces must be the release's: an answer without one could be
    // endless, one of another length is not the release.
    m_lengthChecked = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    {
        m_detail = L"the answer has no length";
        return false;
    }
    if (length != m_release.size)
    {
        m_detail = L"the answer has " + std::to_wstring(length) + L" bytes";
        return false;
    }
    return true;
}

size_t ServerDownload::onWrite(const void* data, size_t size, size_t count)
{
    const size_t n = size * count;
    if (n == 0)
        return 0;
    if (!m_lengthChecked && !CheckLength())
    {
        m_fault = Fault::WrongSize;
        return CURL_WRITEFUNC_ERROR;
    }
    // Never more than one byte past the release's size, whatever the answer says of itself.
    const std::int64_t room = m_release.size + 1 - m_taken;
    // With size 71200 and 71190 bytes taken, room is 11: a block of 10 fits and ends exactly at
    // the size, while a block of 100 is cut to 11, brings the count to 71201 and fails below.
    const size_t take = static_cast<std::int64_t>(n) > room ? static_cast<size_t>(std::max<std::int64_t>(room, 0)) : n;
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < take;)
    {
        // write may take only part of the block, so the loop goes on from where it stopped; a
        // signal before any byte was written just repeats the call.
        const ssize_t wrote = ::write(m_fd, bytes + done, take - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
        {
            const int error = wrote < 0 ? errno : ENOSPC;
            m_fault = error == ENOSPC || error == EDQUOT ? Fault::DiskFull : Fault::NotWritten;
            m_detail = Utf8ToWide(std::strerror(error));
            return CURL_WRITEFUNC_ERROR;
        }
        done += static_cast<size_t>(wrote);
    }
    // Hashes exactly the bytes just written, in order, so the file need not be read again at the
    // end.
    EVP_DigestUpdate(Digest(m_digest), bytes, take);
    m_taken += static_cast<std::int64_t>(take);
    if (take < n || m_taken > m_release.size)
    {
        m_fault = Fault::WrongSize;
        m_detail = L"the answer is longer than " + std::to_wstring(m_release.size) + L" bytes";
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Callers fill m_detail before coming here, as close and unlink may change errno. Clearing m_temp
// keeps the destructor from unlinking that name again.
ServerDownload::Result ServerDownload::Finish(Result result)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (result != Result::Placed && !m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
    return result;
}

ServerDownload::Result ServerDownload::TransferFailure(CURLcode code)
{
    m_detail = Utf8ToWide(curl_easy_strerror(code));
    // The answer began once a final status came (a redirect's answer lies elsewhere) or bytes did.
    long status = 0;
    curl_easy_getinfo(Handle(), CURLINFO_RESPONSE_CODE, &status);
    // A timeout after a 302 without bytes counts as NoNetwork, one after a 200 as BrokeOff even
    // with no bytes yet.
    const bool began = (status >= 200 && status < 300) || m_taken > 0;
    switch (code)
    {
    case CURLE_ABORTED_BY_CALLBACK:
        return m_stop ? Result::Stopped : Result::Failed;
    case CURLE_HTTP_RETURNED_ERROR:
        curl_easy_getinfo(Handle(), CURLINFO_RESPONSE_CODE, &m_refusedStatus);
        return Result::Refused;
    case CURLE_FILESIZE_EXCEEDED:
        m_detail = L"the answer is longer than " + std::to_wstring(m_release.size) + L" bytes";
        return Result::WrongSize;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
        return Result::NoNetwork;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return began ? Result::BrokeOff : Result::NoNetwork;
    case CURLE_PARTIAL_FILE:
        return Result::BrokeOff;
    case CURLE_TOO_MANY_REDIRECTS:
        return Result::NotAllowed;
    case CURLE_UNSUPPORTED_PROTOCOL:
    {
        // Said of an address whose scheme is not fetched, and of an HTTP server's answer that is
        // not HTTP/1 or later (a garbled status line).
        char* url = nullptr;
        curl_easy_getinfo(Handle(), CURLINFO_EFFECTIVE_URL, &url);
        std::string scheme = url ? std::string(url, std::strcspn(url, ":")) : std::string();
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return scheme == "http" || scheme == "https" ? Result::NotUnderstood : Result::NotAllowed;
    }
    // libcurl 7.88 says "Out of memory" of a header line longer than it takes.
    case CURLE_OUT_OF_MEMORY:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return Result::NotUnderstood;
    default:
        return Result::Failed;
    }
}

ServerDownload::Result ServerDownload::Run()
{
    namespace fs = std::filesystem;
    const fs::path destination = ToNativePath(m_destination);
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    // In the destination's folder, so that the rename is one step on one file system.
    std::string pattern = (destination.parent_path() / ".scrcpy-server.XXXXXX").string();
    // mkostemp overwrites the X's in pattern with the name it chose, so pattern is the real path
    // afterwards. If the folder could not be made, no file is tried and the error comes from ec
    // instead of errno.
    m_fd = ec ? -1 : ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
    {
        const int error = ec ? ec.value() : errno;
        m_detail = Utf8ToWide(std::strerror(error));
        return Finish(error == ENOSPC || error == EDQUOT ? Result::DiskFull : Result::NotWritten);
    }
    m_temp = pattern;
    m_digest = EVP_MD_CTX_new();
    if (!m_digest || EVP_DigestInit_ex(Digest(m_digest), EVP_sha256(), nullptr) != 1)
    {
        m_detail = L"SHA-256 is not available";
        return Finish(Result::Failed);
    }

    // onWrite uses m_fd and m_digest, so both must be ready before this call.
    Perform();
    const auto code = static_cast<CURLcode>(GetLastResult());
    if (code != CURLE_OK)
    {
        // When onWrite refuses a block, libcurl reports just a general write error; the recorded
        // fault holds the real reason and must be looked at first.
        if (m_fault == Fault::WrongSize)
            return Finish(Result::WrongSize);
        if (m_fault == Fault::DiskFull)
            return Finish(Result::DiskFull);
        if (m_fault == Fault::NotWritten)
            return Finish(Result::NotWritten);
        return Finish(TransferFailure(code));
    }
    // Catches an empty answer, which can succeed for libcurl without onWrite ever checking a
    // length.
    if (m_taken != m_release.size)
    {
        m_detail = L"the answer has " + std::to_wstring(m_taken.load()) + L" bytes";
        return Finish(Result::WrongSize);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(Digest(m_digest), digest, &length);
    std::string hex;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i)
    {
        // High four bits first: byte 162 gives 10 and 2, written "a2". The 32 bytes make 64
        // digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    if (hex != m_release.sha256)
    {
        m_detail = L"its SHA-256 is " + Utf8ToWide(hex);
        return Finish(Result::WrongChecksum);
    }
    // Flushed before the rename, so a crash does not leave the final name on unwritten data.
    // mkostemp creates the file for its owner alone; 0644 lets others read it.
    if (::fsync(m_fd) != 0 || ::fchmod(m_fd, 0644) != 0)
    {
        const int error = errno;
        m_detail = Utf8ToWide(std::strerror(error));
        return Finish(error == ENOSPC || error == EDQUOT ? Result::DiskFull : Result::NotWritten);
    }
    // rename replaces an existing file in one step, so a reader sees the old file or the new one.
    // If it fails, the old one stays and Finish deletes the temporary file.
    if (::rename(m_temp.c_str(), destination.c_str()) != 0)
    {
        m_detail = Utf8ToWide(std::strerror(errno));
        return Finish(Result::NotWritten);
    }
    return Finish(Result::Placed);
}
} // namespace Android
