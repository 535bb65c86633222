/*
 * Answers HTTP requests from a table of scripted answers and keeps a record of each request. The
 * constructor binds a port and starts a thread that listens; requests end up in Handle, which
 * records them, picks an answer by path and sends it whole, as a range, chunked or in paced
 * pieces. m_mutex guards the answers, sequences, requests and stop flag, which the test and the
 * server's threads share. m_cv is notified for a new request and for the stop, so it serves both
 * WaitForRequests and the delays.
 */
#include "tests/support/HttpTestServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <zlib.h>

namespace
{
std::string Lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Gzip(const std::string& in)
{
    z_stream zs{};
    // The 31 is a window of 15 bits plus 16, which makes zlib write a gzip header and trailer.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives enough room for a single Z_FINISH call to compress everything; the string
    // is then cut to the size really written.
    std::string out(deflateBound(&zs, in.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string MakeTempDir()
{
    // mkdtemp replaces the six X characters in place, so tmpl holds the real name afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vnsm-http-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}
} // namespace

std::string HttpTestServer::Request::Header(const std::string& name) const
{
    auto it = headers.find(Lower(name));
    // A missing header and an empty one both give an empty string; HasHeader tells them apart.
    return it == headers.end() ? std::string() : it->second;
}

bool HttpTestServer::Request::HasHeader(const std::string& name) const
{
    return headers.count(Lower(name)) > 0;
}

HttpTestServer::HttpTestServer(bool tls) : m_tls(tls)
{
    if (tls)
    {
        m_dir = MakeTempDir();
        m_certPath = m_dir + "/cert.pem";
        const std::string key = m_dir + "/key.pem";
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                " -addext subjectAltName=DNS:localhost -keyout '" +
                                key + "' -out '" + m_certPath + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("could not make a test certificate");
        m_server = std::make_unique<httplib::SSLServer>(m_certPath.c_str(), key.c_str());
    }
    else
    {
        m_server = std::make_unique<httplib::Server>();
    }
    m_server->set_keep_alive_max_count(100);
    // Requests without a body are answered before the library's own routing, so its automatic
    // range handling does not slice an answer twice; requests with a body need the body read first.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH")
            return httplib::Server::HandlerResponse::Unhandled;
        Handle(&req, &res);
        return httplib::Server::HandlerResponse::Handled;
    });
    const auto withBody = [this](const httplib::Request& req, httplib::Response& res) { Handle(&req, &res); };
    m_server->Post(".*", withBody);
    m_server->Put(".*", withBody);
    m_server->Patch(".*", withBody);
    // Binding comes before the thread starts, so the port is already known for Url when the
    // constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("could not bind the test server");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop before the loop runs would be lost and the loop would never end: wait until it runs.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the server is stopped, so handlers waiting in a delay or sending an endless
        // body finish and the join does not hang on them.
        m_stopping = true;
    }
    m_cv.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    if (!m_dir.empty())
    {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string HttpTestServer::Url(const std::string& path) const
{
    // TLS uses the host name because the certificate is made out to localhost, not to the address.
    return (m_tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

void HttpTestServer::Set(const std::string& path, Answer answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[path] = std::move(answer);
}

void HttpTestServer::SetSequence(const std::string& path, std::vector<Answer> answers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (answers.empty())
        return;
    // The last answer becomes the lasting one and the others queue before it: A, B, C leaves C in
    // m_answers and A, B in the sequence, so four requests get A, B, C, C.
    m_answers[path] = answers.back();
    answers.pop_back();
    m_sequences[path] = std::move(answers);
}

void HttpTestServer::Serve(const std::string& path, const std::string& body, int status,
                           const std::string& contentType)
{
    Answer a;
    a.status = status;
    a.body = body;
    a.contentType = contentType;
    Set(path, std::move(a));
}

void HttpTestServer::Redirect(const std::string& path, const std::string& to, int status)
{
    Answer a;
    a.status = status;
    a.headers.emplace("Location", to);
    Set(path, std::move(a));
}

std::vector<HttpTestServer::Request> HttpTestServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<HttpTestServer::Request> HttpTestServer::RequestsFor(const std::string& path) const
{
    std::vector<Request> out;
    // Requests returns a copy, so the lock is not held while filtering.
    for (auto& r : Requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

bool HttpTestServer::WaitForRequests(const std::string& path, size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts all requests for the path since the start, not just those after this call.
    return m_cv.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                                 [&](const Request& r) { return r.path == path; })) >= n;
    });
}

bool HttpTestServer::Stopping() const
{
    // Takes m_mutex, so it must not be called by code that already holds it.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

void HttpTestServer::Handle(const void* request, void* response)
{
    auto& req = *const_cast<httplib::Request*>(static_cast<const httplib::Request*>(request));
    // Ranges are answered here (or refused on purpose): the library must not slice the answer again.
    req.ranges.clear();
    auto& res = *static_cast<httplib::Response*>(response);
    Request rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.body = req.body;
    rec.connection = req.remote_port;
    for (const auto& h : req.headers)
        rec.headers.emplace(Lower(h.first), h.second);
    Answer a;
    bool found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the answer is chosen, so a request for an unknown path or with a delayed
        // answer is counted as well.
        m_requests.push_back(rec);
        auto it = m_answers.find(req.path);
        found = it != m_answers.end();
        if (found)
            a = it->second;
        // A queued answer goes before the one in m_answers and is used up by this request.
        auto seq = m_sequences.find(req.path);
        if (seq != m_sequences.end() && !seq->second.empty())
        {
            a = seq->second.front();
            seq->second.erase(seq->second.begin());
        }
    }
    m_cv.notify_all();
    if (!found)
    {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    if (a.headerDelay.count() > 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate keeps notifications about other requests from shortening the delay; only
        // the stop does.
        m_cv.wait_for(lock, a.headerDelay, [this] { return m_stopping; });
    }
    res.status = a.status;
    for (const auto& h : a.headers)
        res.set_header(h.first, h.second);
    // A redirect without a body is finished here, with just its status and scripted headers.
    if (a.status >= 300 && a.status < 400 && a.body.empty())
        return;

    if (a.gzip && req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos)
    {
        // Compression comes before the range handling, so ranges and cutAfter count compressed
        // bytes.
        a.body = Gzip(a.body);
        res.set_header("Content-Encoding", "gzip");
    }
    // Byte ranges are served by hand so an answer can refuse them.
    std::string body = a.body;
    const std::string range = req.get_header_value("Range");
    if (a.ranges && !range.empty() && range.rfind("bytes=", 0) == 0 && !a.chunked && a.cutAfter < 0)
    {
        const std::string spec = range.substr(6);
        const auto dash = spec.find('-');
        const size_t from = std::stoull(spec.substr(0, dash));
        // A start at or beyond the end cannot be served; with an empty body that is true of every
        // start.
        if (from >= a.body.size())
        {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(a.body.size()));
            return;
        }
        // Only the start of the range is used: for a 10-byte body, "bytes=4-" sends bytes 4 to 9
        // with "bytes 4-9/10".
        body = a.body.substr(from);
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(a.body.size() - 1) +
                                            "/" + std::to_string(a.body.size()));
    }
    res.set_header("Accept-Ranges", a.ranges ? "bytes" : "none");

    // chunkDelay alone does not pace a body, as without chunkBytes there are no pieces to put it
    // between.
    const bool paced = a.chunkBytes > 0 || a.cutAfter >= 0 || a.declaredLength >= 0;
    if (a.chunked)
    {
        // The library calls the provider after Handle has returned, so the body is shared with the
        // lambda instead of being a local.
        auto shared = std::make_shared<std::string>(body);
        res.set_chunked_content_provider(a.contentType, [shared, a, this](size_t offset, httplib::DataSink& sink) {
            // An empty body ends at once even when endless, which also keeps the remainder below
            // from dividing by zero.
            if ((offset >= shared->size() && !(a.endless && !shared->empty())) || Stopping())
            {
                sink.done();
                return true;
            }
            // The offset keeps growing, so the remainder starts the body over: 10 bytes in chunks
            // of 4 go out as 4, 4, 2, then 4 again.
            const size_t at = offset % shared->size();
            const size_t n = a.chunkBytes ? std::min(a.chunkBytes, shared->size() - at) : shared->size() - at;
            // A client that has gone ends an endless answer.
            return sink.write(shared->data() + at, n);
        });
        return;
    }
    if (!paced)
    {
        res.set_content(body, a.contentType);
        return;
    }
    auto shared = std::make_shared<std::string>(body);
    // This is the length the client is told, even if the provider stops earlier.
    const size_t length = a.declaredLength >= 0 ? static_cast<size_t>(a.declaredLength) : body.size();
    res.set_content_provider(length, a.contentType,
                             [shared, a, this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (Stopping())
                                     return false;
                                 if (a.cutAfter >= 0 && offset >= static_cast<size_t>(a.cutAfter))
                                     return false; // drop the connection mid-body
                                 if (offset >= shared->size())
                                     return false; // declared more than there is
                                 // Here length is what the library still expects, not the total
                                 // computed outside the lambda.
                                 size_t n = std::min(length, shared->size() - offset);
                                 if (a.chunkBytes)
                                     n = std::min(n, a.chunkBytes);
                                 // Trims the last piece to end exactly at the cut: with chunkBytes
                                 // 20 and cutAfter 30, pieces of 20 and 10 go out, and the next
                                 // call drops the connection.
                                 if (a.cutAfter >= 0)
                                     n = std::min(n, static_cast<size_t>(a.cutAfter) - offset);
                                 // The first piece is sent without delay, so the pause falls only
                                 // between pieces.
                                 if (a.chunkDelay.count() > 0 && offset > 0)
                                 {
                                     std::unique_lock<std::mutex> lock(m_mutex);
                                     m_cv.wait_for(lock, a.chunkDelay, [this] { return m_stopping; });
                                 }
                                 sink.write(shared->data() + offset, n);
                                 return true;
                             });
}
