/*
 * Runs the HTTP query and post clients against a local test server and checks both sides: what the
 * server received, and the body, result code and error text the client kept. One client object can
 * make several requests, with SetUrl between them. The cases cover headers, bodies, timeouts, a
 * refused connection, certificates and the debug lines, which a temporary sink collects.
 */
#include "utility/CurlHttpBase.h"

#include "platform/win/DebugOutput.h"
#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <regex>

using namespace std::chrono_literals;

namespace
{
// Built with the size, so a zero byte in the body doesn't cut it short.
std::string Body(const CCurlHttpBase& http) { return std::string(http.GetResponseData(), http.GetResponseSize()); }

// Collects the debug lines written while it lives.
struct DebugCapture
{
    std::vector<std::wstring> lines;
    std::mutex mutex;
    DebugCapture()
    {
        DebugOutput::SetSink([this](const std::wstring& s) {
            // Debug lines may come from several threads, so the sink and the readers of the list
            // share this mutex.
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(s);
        });
    }
    ~DebugCapture() { DebugOutput::SetSink(nullptr); }
};
} // namespace

TEST(CurlHttp, GetSendsDefaultHeadersAndReusesTheConnection)
{
    HttpTestServer server;
    server.Serve("/a", "first");
    server.Serve("/b", "second");
    CCurlHttpQuery http(server.Url("/a").c_str(), "", 2000, 5000, false);
    ASSERT_TRUE(http.Request()) << http.GetErrText();
    EXPECT_EQ(Body(http), "first");
    EXPECT_TRUE(http.IsDone());
    http.SetUrl(server.Url("/b"));
    ASSERT_TRUE(http.Request()) << http.GetErrText();
    EXPECT_EQ(Body(http), "second");
    // One zero follows the body beyond its counted size, so the data can also be read as a C
    // string.
    EXPECT_EQ(http.GetResponseData()[http.GetResponseSize()], '\0');

    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs)
    {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.Header("Connection"), "keep-alive");
        EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
    }
    // The server saw both requests on one connection: changing the address must not discard the
    // open one.
    EXPECT_EQ(reqs[0].connection, reqs[1].connection);
}

TEST(CurlHttp, OwnHeaderReplacesTheDefaults)
{
    HttpTestServer server;
    server.Serve("/h", "ok");
    CCurlHttpQuery http(server.Url("/h").c_str(), "", 2000, 5000, false);
    ASSERT_TRUE(http.AddHeader("X-Token: 42"));
    ASSERT_TRUE(http.Request()) << http.GetErrText();
    const auto r = server.RequestsFor("/h").at(0);
    EXPECT_EQ(r.Header("X-Token"), "42");
    // One header of the caller's own removes the whole default set; it isn't added to it.
    EXPECT_NE(r.Header("Cache-Control"), "no-cache");
}

TEST(CurlHttp, PostSendsTheWholeBody)
{
    HttpTestServer server;
    server.Serve("/p", "done");
    CCurlHttpPost http(server.Url("/p").c_str(), "", 2000, 5000, false);
    // 14 is 6 + 3 + 1 + 4: "a=1&b=", one Chinese character in UTF-8, a zero byte and "tail".
    // Without the length the string would end before the zero.
    const std::string body("a=1&b=\xE4\xB8\xAD\0tail", 14);
    http.SetPostData(body);
    ASSERT_TRUE(http.Request()) << http.GetErrText();
    EXPECT_EQ(Body(http), "done");
    const auto r = server.RequestsFor("/p").at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, body);
}

TEST(CurlHttp, StatusAndBodies)
{
    HttpTestServer server;
    server.Serve("/missing", "page not here", 404, "text/html");
    server.Serve("/empty", "");
    server.Redirect("/moved", "/target");
    server.Serve("/target", "arrived");
    HttpTestServer::Answer gz;
    gz.body = std::string(5000, 'z');
    gz.contentType = "text/plain";
    gz.gzip = true;
    server.Set("/gz", gz);

    struct Case
    {
        const char* path;
        bool ok;
        std::string body;
    } cases[] = {
        {"/missing", true, "page not here"}, // an error status is not a transfer failure here
        {"/empty", true, ""},                // an empty body is a success
        {"/moved", true, ""},                // redirects are not followed by the plain client
    };
    for (const auto& c : cases)
    {
        CCurlHttpQuery http(server.Url(c.path).c_str(), "", 2000, 5000, false);
        EXPECT_EQ(http.Request(), c.ok) << c.path << " " << http.GetErrText();
        EXPECT_EQ(Body(http), c.body) << c.path;
    }
}

TEST(CurlHttp, TimeoutFailsWithLibcurlTextAndLaterRequestHasNoTimeoutLeft)
{
    HttpTestServer server;
    HttpTestServer::Answer slow;
    slow.body = "late";
    // The answer's headers wait 1500 ms while the request may take 300 ms, so the time limit is
    // what ends it.
    slow.headerDelay = 1500ms;
    server.Set("/slow", slow);
    server.Serve("/fast", "quick");
    CCurlHttpQuery http(server.Url("/slow").c_str(), "", 2000, 300, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(http.Request());
    // Below the server's delay of 1500 ms, so the client can't have waited for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
    EXPECT_EQ(http.GetLastResult(), CURLE_OPERATION_TIMEDOUT);
    const std::wstring err = http.GetErrText();
    EXPECT_FALSE(err.empty());
    EXPECT_NE(err.substr(0, 2), L"\r\n");
    EXPECT_FALSE(http.IsDone());

    http.SetUrl(server.Url("/fast"));
    ASSERT_TRUE(http.Request()) << http.GetErrText();
    // The second request also clears the error text that the timeout left in the same object.
    EXPECT_EQ(std::wstring(http.GetErrText()), L"");
    EXPECT_EQ(Body(http), "quick");
}

TEST(CurlHttp, ConnectionRefusedIsAFailure)
{
    int port;
    {
        // The server is gone at the end of this block, but its port number is kept: a port that
        // was just in use and now has no listener.
        HttpTestServer gone;
        port = gone.Port();
    }
    CCurlHttpQuery http(("http://127.0.0.1:" + std::to_string(port) + "/x").c_str(), "", 1000, 2000, false);
    EXPECT_FALSE(http.Request());
    EXPECT_EQ(http.GetLastResult(), CURLE_COULDNT_CONNECT);
}

TEST(CurlHttp, TlsIsVerified)
{
    HttpTestServer server(true);
    server.Serve("/s", "secret");
    {
        // A self-signed certificate is refused against the system's certificates...
        CCurlHttpQuery http(server.Url("/s").c_str(), "", 60000, 60000, false);
        EXPECT_FALSE(http.Request());
        // libcurl has reported this under two names; in newer releases both have the same value,
        // in older ones they differ.
        EXPECT_TRUE(http.GetLastResult() == CURLE_PEER_FAILED_VERIFICATION ||
                    http.GetLastResult() == CURLE_SSL_CACERT)
            << http.GetLastResult();
    }
    {
        // ...and accepted when the caller trusts it.
        CCurlHttpQuery http(server.Url("/s").c_str(), server.CertificatePath().c_str(), 60000, 60000, false);
        ASSERT_TRUE(http.Request()) << http.GetErrText();
        EXPECT_EQ(Body(http), "secret");
    }
    {
        CCurlHttpQuery http(server.Url("/s").c_str(), "/nonexistent/ca.pem", 60000, 60000, false);
        EXPECT_FALSE(http.Request());
        // A certificate file that can't be read has its own result code, distinct from a
        // certificate that was refused.
        EXPECT_EQ(http.GetLastResult(), CURLE_SSL_CACERT_BADFILE);
    }
}

TEST(CurlHttp, DebugLinesOnlyWithTheFlag)
{
    HttpTestServer server;
    server.Serve("/d", "x");
    DebugCapture capture;
    {
        CCurlHttpQuery quiet(server.Url("/d").c_str(), "", 2000, 5000, false);
        ASSERT_TRUE(quiet.Request());
    }
    {
        // Locked in a block of its own: the sink takes the same mutex, so holding it during the
        // next request would block the logging.
        std::lock_guard<std::mutex> lock(capture.mutex);
        EXPECT_TRUE(capture.lines.empty());
    }
    CCurlHttpQuery loud(server.Url("/d").c_str(), "", 2000, 5000, true);
    ASSERT_TRUE(loud.Request());
    std::lock_guard<std::mutex> lock(capture.mutex);
    ASSERT_GE(capture.lines.size(), 2u);
    // A date of eight digits, a time with dashes and milliseconds, then the type number. [\s\S] is
    // used for the rest because "." doesn't match the line breaks that logged headers contain.
    const std::wregex stamp(LR"(^\d{8} \d{2}-\d{2}-\d{2}\.\d{3} Type:\d,[\s\S]*)");
    bool sawHeaderOut = false;
    // Lines come in pairs, the text and then a separate line break, so the loop moves by two, and
    // the bound keeps i + 1 inside the list.
    for (size_t i = 0; i + 1 < capture.lines.size(); i += 2)
    {
        EXPECT_TRUE(std::regex_match(capture.lines[i], stamp)) << capture.lines[i];
        EXPECT_EQ(capture.lines[i + 1], L"\r\n");
        // Type 2 is libcurl's number for headers sent out, so the request line must appear under
        // it.
        if (capture.lines[i].find(L"Type:2,GET /d") != std::wstring::npos)
            sawHeaderOut = true;
    }
    EXPECT_TRUE(sawHeaderOut);
}
