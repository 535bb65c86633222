// Pictures loaded in the background from a real HTTP(S) server on loopback and from files.
#include "ui/controls/ImageUrlLoader.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/PictureDecoder.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/UiThread.h"
#include "ui/UiMessageIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace SOUI;
using namespace std::chrono_literals;

namespace
{
// Handed to the loader, which sends it back as lParam of UM_IMAGE_LOADED; Loaded() counts only
// messages that carry it.
constexpr LPARAM kNotify = 0x5EED;

// Draws a one-colour square and returns it as PNG bytes in a string, the form the server's bodies
// take. It returns a value, so it can use EXPECT but not ASSERT, which needs a void function.
std::string PictureBytes(COLORREF color, int size = 40)
{
    CAutoRefPtr<IRenderFactory> factory;
    CreateRenderFactory(&factory);
    CAutoRefPtr<IRenderTarget> rt;
    factory->CreateRenderTarget(&rt, size, size);
    rt->FillSolidRect(CRect(0, 0, size, size), color);
    std::vector<BYTE> png;
    EXPECT_EQ(rt->GetCurrentBitmap()->SaveToMemory(png, ImageFormat::PNG), S_OK);
    return std::string(png.begin(), png.end());
}

// The end of a load that fails posts nothing: poll for it, handling messages meanwhile. The bound
// only guards against a hang: three TLS attempts may take long on a busy machine.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 180s)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        MSG msg;
        // Messages are handled before the condition is tested, so anything a condition reads from
        // the recorder is up to date.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT)
            DispatchMessageW(&msg);
        if (done())
        {
            // What was posted before the condition came true is handled too.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT)
                DispatchMessageW(&msg);
            return true;
        }
        // The deadline is looked at only after the condition, so a condition that has come true by
        // the last round still counts.
        if (std::chrono::steady_clock::now() > deadline)
        {
            // Records the failure here, while the false result lets the caller's ASSERT end the
            // test.
            ADD_FAILURE() << "the awaited condition did not come true in time";
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
}

// The parameter chooses the server: false for plain HTTP, true for HTTPS. Each test gets its own
// server, recording window and loader, with a green and a blue picture ready to serve.
class ImageUrlLoaderTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<HttpTestServer>(GetParam());
        // For HTTPS the loader is pointed at the test server's own certificate. For HTTP the
        // variable is removed, so that a value from the environment can't play a part.
        if (GetParam())
            setenv(CLoadFile::kCaFileVariable, m_server->CertificatePath().c_str(), 1);
        else
            unsetenv(CLoadFile::kCaFileVariable);
        m_wnd = MakeWindow(&m_rec);
        m_loader = std::make_unique<ImageUrlLoader>(m_wnd, kNotify);
        m_server->Serve("/green.png", PictureBytes(RGBA(0, 200, 0, 255)), 200, "image/png");
        m_server->Serve("/blue.png", PictureBytes(RGBA(0, 0, 200, 255)), 200, "image/png");
    }
    void TearDown() override
    {
        // The loader goes first, because it was given the window's handle and its loads may still
        // be posting to it.
        m_loader.reset();
        DestroyWindow(m_wnd);
        unsetenv(CLoadFile::kCaFileVariable);
    }

    int Loaded()
    {
        int n = 0;
        // Each matching message adds 1, as the bool converts to int.
        for (const auto& s : m_rec.From(UM_IMAGE_LOADED))
            n += s.msg == UM_IMAGE_LOADED && s.wParam == 0 && s.lParam == kNotify;
        return n;
    }
    bool WaitLoaded(int n)
    {
        // At least n, so that an extra message doesn't make the wait run out; tests that need the
        // exact number compare Loaded() afterwards.
        return PumpUntil([&] { return Loaded() >= n; }, 120s);
    }
    // Every queued load has ended (successes have posted by then).
    bool WaitIdle()
    {
        return PollUntil([&] { return m_loader->PendingLoads() == 0; });
    }
    // A borrowed pointer, null while no picture is held. A test that compares it later has to keep
    // its own reference.
    IBitmap* Picture() { return m_loader->Holder()->GetBitmap(); }

    std::unique_ptr<HttpTestServer> m_server;
    Recorder m_rec;
    HWND m_wnd = nullptr;
    std::unique_ptr<ImageUrlLoader> m_loader;
};
} // namespace

TEST_P(ImageUrlLoaderTest, ACirclePictureArrivesAndPaints)
{
    // The shape is set before the address, so it is in force when the load starts. The picture
    // itself arrives with clear corners, not only the painted result.
    EXPECT_EQ(m_loader->SetAttribute(L"shape", L"circle"), S_OK);
    EXPECT_EQ(m_loader->SetAttribute(L"url", S_CA2W(m_server->Url("/green.png"))), S_OK);
    ASSERT_TRUE(WaitLoaded(1));
    ASSERT_TRUE(Picture());
    EXPECT_EQ(Picture()->GetPixel(20, 20), RGBA(0, 200, 0, 255));
    EXPECT_EQ(GetAValue(Picture()->GetPixel(0, 0)), 0) << "circle corner";

    CAutoRefPtr<IRenderFactory> factory;
    ASSERT_EQ(CreateRenderFactory(&factory), S_OK);
    CAutoRefPtr<IRenderTarget> rt;
    ASSERT_EQ(factory->CreateRenderTarget(&rt, 80, 80), S_OK);
    m_loader->Paint(rt, CRect(0, 0, 80, 80), 0);
    EXPECT_EQ(rt->GetCurrentBitmap()->GetPixel(40, 40), RGBA(0, 200, 0, 255));
    EXPECT_EQ(GetAValue(rt->GetCurrentBitmap()->GetPixel(2, 2)), 0);
    EXPECT_EQ(GetAValue(rt->GetCurrentBitmap()->GetPixel(77, 77)), 0);
}

TEST_P(ImageUrlLoaderTest, FailedAnswersKeepTheOldPicture)
{
    m_server->Serve("/500", "boom", 500, "text/plain");
    m_server->Serve("/page", "<html><body>not a picture</body></html>", 200, "text/html");
    m_loader->LoadUrl(S_CA2W(m_server->Url("/green.png")));
    ASSERT_TRUE(WaitLoaded(1));
    // Keeps a reference, so the old bitmap can't be freed and its address reused, which would make
    // the pointer comparison below meaningless.
    CAutoRefPtr<IBitmap> before = Picture();
    ASSERT_TRUE(before);
    for (const char* path : {"/404", "/500", "/page"})
    {
        m_loader->LoadUrl(S_CA2W(m_server->Url(path)));
        // A failed load sends no message, so the end is seen through the pending count.
        ASSERT_TRUE(WaitIdle()) << path;
        EXPECT_EQ(Picture(), before.get()) << path;
        // Three attempts are the default. An answer of status 200 that doesn't decode as a picture
        // is tried again just like an error status.
        EXPECT_EQ(m_server->RequestsFor(path).size(), 3u) << path << ": three attempts, answered each time";
    }
    EXPECT_EQ(Loaded(), 1);
}

TEST_P(ImageUrlLoaderTest, AttemptsAreCountedAtTheServer)
{
    HttpTestServer::Answer fail;
    fail.status = 500;
    HttpTestServer::Answer ok;
    ok.body = PictureBytes(RGBA(200, 0, 0, 255));
    // Two failures and then a picture: the default of three attempts is just enough.
    m_server->SetSequence("/flaky.png", {fail, fail, ok});
    m_loader->LoadUrl(S_CA2W(m_server->Url("/flaky.png")));
    ASSERT_TRUE(WaitLoaded(1));
    ASSERT_TRUE(Picture());
    EXPECT_EQ(Picture()->GetPixel(5, 5), RGBA(200, 0, 0, 255));
    EXPECT_EQ(m_server->RequestsFor("/flaky.png").size(), 3u);

    // With 0 attempts the load ends without a single request, so the picture and the message count
    // stay as they were.
    EXPECT_EQ(m_loader->SetAttribute(L"url_retries", L"0"), S_FALSE);
    m_loader->LoadUrl(S_CA2W(m_server->Url("/blue.png")));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(m_server->RequestsFor("/blue.png").empty());
    EXPECT_EQ(Loaded(), 1);

    // With the reload guard the same address loads once.
    m_loader->SetAttribute(L"url_retries", L"3");
    EXPECT_EQ(m_loader->SetAttribute(L"url_changeLoad", L"1"), S_OK);
    m_loader->LoadUrl(S_CA2W(m_server->Url("/green.png")));
    m_loader->LoadUrl(S_CA2W(m_server->Url("/green.png")));
    // A change of scale also asks for a load, and the guard holds that back as well: three
    // triggers, one request.
    m_loader->OnScaleChanged();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_server->RequestsFor("/green.png").size(), 1u);
    EXPECT_EQ(Loaded(), 2);

    // An empty address drops the picture at once.
    m_loader->LoadUrl(L"");
    // Checked before any waiting, because the picture has to be gone when LoadUrl returns. No
    // message reports it, so the count stays at 2.
    EXPECT_FALSE(Picture());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Loaded(), 2);
}

// Destroys the loader while its request is in flight. The destructor has to return long before the
// server answers, and the abandoned load must not send a message afterwards.
TEST_P(ImageUrlLoaderTest, DestroyingDoesNotWaitForTheNetwork)
{
    HttpTestServer::Answer held;
    held.body = PictureBytes(RGBA(1, 2, 3, 255));
    held.headerDelay = 10s;
    m_server->Set("/held.png", held);
    // The receive timeout of 60 s is far above the server's delay of 10 s, so a quick return can't
    // come from the load timing out.
    m_loader->SetAttribute(L"url_torecv", L"60000");
    m_loader->LoadUrl(S_CA2W(m_server->Url("/held.png")));
    // Makes sure the request has reached the server; otherwise the reset might only drop a load
    // that hadn't started.
    ASSERT_TRUE(m_server->WaitForRequests("/held.png", 1, 20s));
    const auto start = std::chrono::steady_clock::now();
    m_loader.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 5s) << "the server holds its answer for 10 s";
    // The condition is true at once; the call serves to handle whatever is still queued, so a late
    // message would show up in the count.
    PollUntil([] { return true; });
    EXPECT_EQ(Loaded(), 0);
}

TEST_P(ImageUrlLoaderTest, OnlyWebAddressesAreFetchedRedirectsIncluded)
{
    // A listener that would see any other scheme's connection.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, which lets the system pick a free one; getsockname then reads
    // it back for the address below.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string elsewhere = "ftp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/pic.png";
    m_server->Redirect("/to-ftp", elsewhere);
    // Short timeouts keep the test quick even if a connection were tried.
    m_loader->SetAttribute(L"url_toconn", L"1500");
    m_loader->SetAttribute(L"url_torecv", L"1500");
    // The same foreign address is tried twice: directly, and behind a redirect from a server the
    // loader may use.
    for (const std::string& url : {elsewhere, m_server->Url("/to-ftp")})
    {
        m_loader->LoadUrl(S_CA2W(url));
        ASSERT_TRUE(WaitIdle()) << url;
        EXPECT_FALSE(Picture()) << url;
    }
    EXPECT_EQ(m_server->RequestsFor("/to-ftp").size(), 3u) << "refused after the redirect, once per attempt";
    // The system completes connections into the listen queue without an accept, so one made
    // earlier would still be found here.
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "no connection to the other scheme's server";
    close(listener);
    EXPECT_EQ(Loaded(), 0);
}

// Every TEST_P above runs twice, and the generator names the runs http and https instead of 0 and
// 1.
INSTANTIATE_TEST_SUITE_P(HttpAndHttps, ImageUrlLoaderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

TEST(ImageUrlLoaderTls, AnUntrustedCertificateFails)
{
    HttpTestServer server(true);
    server.Serve("/green.png", PictureBytes(RGBA(0, 200, 0, 255)), 200, "image/png");
    // Without the variable nothing vouches for the test server's certificate.
    unsetenv(CLoadFile::kCaFileVariable);
    Recorder rec;
    HWND wnd = MakeWindow(&rec);
    {
        // The inner scope ends the loader before the final checks and before its window is
        // destroyed.
        ImageUrlLoader loader(wnd, kNotify);
        loader.LoadUrl(S_CA2W(server.Url("/green.png")));
        ASSERT_TRUE(PollUntil([&] { return loader.PendingLoads() == 0; }));
        EXPECT_FALSE(loader.Holder()->GetBitmap());
    }
    // The handshake fails before any HTTP is sent, so the server sees no request at all.
    EXPECT_TRUE(server.RequestsFor("/green.png").empty());
    EXPECT_TRUE(rec.From(UM_IMAGE_LOADED).empty());
    DestroyWindow(wnd);
}

TEST(ImageUrlLoaderFile, FileAddressesInAnyCase)
{
    ScratchDir dir;
    const auto path = dir.Path() / "pic.png";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a loader opens it.
    std::ofstream(path, std::ios::binary) << PictureBytes(RGBA(9, 99, 199, 255));
    EXPECT_EQ(CLoadFile::LocalPath(L"FILE:///tmp/a.png"), L"/tmp/a.png");
    // Only the leading prefix is removed; the same text further along belongs to the path.
    EXPECT_EQ(CLoadFile::LocalPath(L"file:///tmp/file:///a.png"), L"/tmp/file:///a.png");
    // An empty result means the address isn't a file address.
    EXPECT_EQ(CLoadFile::LocalPath(L"http://x/a.png"), L"");

    Recorder rec;
    HWND wnd = MakeWindow(&rec);
    for (const wchar_t* prefix : {L"file://", L"FILE://", L"File://"})
    {
        ImageUrlLoader loader(wnd, kNotify);
        loader.LoadUrl(prefix + path.wstring());
        ASSERT_TRUE(PollUntil([&] { return loader.PendingLoads() == 0; }));
        ASSERT_TRUE(loader.Holder()->GetBitmap()) << std::wstring(prefix).size();
        EXPECT_EQ(loader.Holder()->GetBitmap()->GetPixel(3, 3), RGBA(9, 99, 199, 255));
    }
    // Each of the three loaders sends one message to the shared window. The result of the wait is
    // ignored, as the next line checks the exact number.
    PumpUntil([&] { return rec.From(UM_IMAGE_LOADED).size() >= 3; }, 10s);
    EXPECT_EQ(rec.From(UM_IMAGE_LOADED).size(), 3u);
    // A missing file and a folder are failed reads; the program goes on.
    for (const std::wstring& url : {std::wstring(L"file:///no/such/picture.png"), L"file://" + dir.Path().wstring()})
    {
        ImageUrlLoader missing(wnd, kNotify);
        missing.LoadUrl(url);
        ASSERT_TRUE(PollUntil([&] { return missing.PendingLoads() == 0; }));
        EXPECT_FALSE(missing.Holder()->GetBitmap());
    }
    DestroyWindow(wnd);
}

// The size limit has to hold in two ways: against the length the server declares, before the body
// matters, and against the bytes received when no length is given.
TEST(ImageUrlLoaderCap, ABodyPastThePictureCapIsRefusedWhateverLengthItClaims)
{
    // A good picture that claims more than the cap, and one followed by bytes (which its decoder
    // never reads) past the cap and sent without a length.
    HttpTestServer server;
    const std::string picture = PictureBytes(RGBA(0, 200, 0, 255));
    HttpTestServer::Answer claimed;
    claimed.body = picture;
    claimed.contentType = "image/png";
    // One byte over the limit in the declaration alone; the body is the small, valid picture.
    claimed.declaredLength = static_cast<long long>(PictureDecoder::kMaxFileBytes) + 1;
    HttpTestServer::Answer unsized = claimed;
    unsized.declaredLength = -1;
    unsized.chunked = true;
    // Zero bytes pad the picture to one byte past the limit. Its start still decodes, so only the
    // size can be the reason for refusing it.
    unsized.body.resize(PictureDecoder::kMaxFileBytes + 1, '\0');
    server.Set("/claimed.png", claimed);
    server.Set("/unsized.png", unsized);
    unsetenv(CLoadFile::kCaFileVariable);
    Recorder rec;
    HWND wnd = MakeWindow(&rec);
    for (const char* path : {"/claimed.png", "/unsized.png"})
    {
        ImageUrlLoader loader(wnd, kNotify);
        // A single attempt, so that the large body crosses only once and the request count below
        // has a fixed value.
        loader.SetAttribute(L"url_retries", L"1");
        // 170 s stays just under the 180 s bound of the wait below, so a slow transfer ends by the
        // loader's own timeout first.
        loader.SetAttribute(L"url_torecv", L"170000");
        loader.LoadUrl(S_CA2W(server.Url(path)));
        // Some 65 MiB cross loopback before the cap stops them: a generous bound for a busy machine.
        ASSERT_TRUE(PollUntil([&] { return loader.PendingLoads() == 0; }, 180s)) << path;
        EXPECT_FALSE(loader.Holder()->GetBitmap()) << path;
        EXPECT_EQ(server.RequestsFor(path).size(), 1u) << path << ": an answer, not worth the second way";
    }
    EXPECT_TRUE(rec.From(UM_IMAGE_LOADED).empty());
    DestroyWindow(wnd);
}
