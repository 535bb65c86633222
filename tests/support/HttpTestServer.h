#pragma once
// A real HTTP(S) server on 127.0.0.1 for tests: it serves scripted answers (bodies, redirects,
// error pages, slow and cut-off bodies, byte ranges, gzip) and records every request it got.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib
{
class Server;
}

class HttpTestServer
{
public:
    struct Request
    {
        std::string method;
        std::string path;
        std::string body;
        std::multimap<std::string, std::string> headers; // names in lower case
        int connection = 0;                              // client port: equal for a kept connection
        std::string Header(const std::string& name) const;
        bool HasHeader(const std::string& name) const;
    };

    struct Answer
    {
        int status = 200;
        std::string body;
        std::string contentType = "application/octet-stream";
        std::multimap<std::string, std::string> headers;
        // Slow body: sent in pieces of chunkBytes with chunkDelay between them.
        size_t chunkBytes = 0;
        std::chrono::milliseconds chunkDelay{0};
        // Cut-off body: the length header says the whole body, the connection closes after this many bytes.
        long long cutAfter = -1;
        // A Content-Length that differs from the body (e.g. absurdly large); -1 = the body's size.
        long long declaredLength = -1;
        // Answer without any length (chunked transfer).
        bool chunked = false;
        // With chunked: the body sent over and over until the client goes or the server stops.
        bool endless = false;
        // Honour "Range:" requests with 206 answers (the default) or always send the whole body.
        bool ranges = true;
        // Compress the body with gzip when the client accepts it.
        bool gzip = false;
        // Delay before the answer's header is sent.
        std::chrono::milliseconds headerDelay{0};
    };

    // tls: serve HTTPS with a self-signed certificate for "localhost" made at start.
    explicit HttpTestServer(bool tls = false);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port><path>" (https://localhost:<port><path> for TLS).
    std::string Url(const std::string& path) const;
    // The PEM certificate that a client can trust (TLS only).
    std::string CertificatePath() const { return m_certPath; }

    void Set(const std::string& path, Answer answer);
    // Answers given one per request in order; the last one then stays.
    void SetSequence(const std::string& path, std::vector<Answer> answers);
    void Serve(const std::string& path, const std::string& body, int status = 200,
               const std::string& contentType = "application/octet-stream");
    void Redirect(const std::string& path, const std::string& to, int status = 302);

    std::vector<Request> Requests() const;
    std::vector<Request> RequestsFor(const std::string& path) const;
    // Waits (bounded) until at least n requests for path have arrived.
    bool WaitForRequests(const std::string& path, size_t n, std::chrono::milliseconds timeout) const;

private:
    void Handle(const void* request, void* response);
    bool Stopping() const;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;
    std::string m_dir;
    std::string m_certPath;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::map<std::string, Answer> m_answers;
    std::map<std::string, std::vector<Answer>> m_sequences;
    std::vector<Request> m_requests;
    bool m_stopping = false;
};
