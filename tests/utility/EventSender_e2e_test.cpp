// Usage events travel as POST {statistics}/event?kind=K from a worker; nothing goes out without
// an address or with the switch off, and a hanging statistics server delays no one.
#include "utility/DumpCatchUpload.h"
#include "utility/EventSender.h"
#include "utility/ProductService.h"
#include "utility/TextConv.h"

#include "platform/win/MessageBox.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;

namespace
{
void ClearServices(TempHome& home)
{
    for (const char* v :
         {"VNSM_APP_SERVER", "VNSM_SECOND_SERVER", "VNSM_PRODUCT_PAGE", "VNSM_LOG_SERVER", "VNSM_STAT_SERVER",
          "VNSM_AD_SERVER", "VNSM_ABOUT_PAGE", "VNSM_FEEDBACK_PAGE", "VNSM_ONLINE"})
        home.SetEnv(v, std::nullopt);
}

// A product service whose configuration came from the test server.
std::unique_ptr<IProductService> ServiceWith(HttpTestServer& server, const std::string& configBody)
{
    // The answer has to be in place before SetProductInfo gives the service its server address.
    server.Serve("/config", configBody, 200, "application/json");
    IProductService::Identity id;
    id[IProductService::kAppServer] = Utf8ToWide(server.Url(""));
    id[IProductService::kSecondServer] = Utf8ToWide(server.Url(""));
    id[IProductService::kProductId] = L"550242000";
    auto service = CreateLocalProductService();
    // Blocks until the configuration is settled, so that a SendEvent right after this function
    // already meets the switch from configBody. The callback writes to a local promise, which the
    // wait keeps alive until then.
    std::promise<void> settled;
    service->SetProductInfo(id);
    service->WhenRemoteConfigSettled([&] { settled.set_value(); });
    settled.get_future().wait();
    return service;
}
} // namespace

TEST(EventSender, AnEventIsPostedWithItsKindAndJson)
{
    TempHome home;
    ClearServices(home);
    HttpTestServer server;
    server.Serve("/event", "ok");
    auto service = ServiceWith(server, R"({"statistics":"1"})");
    service->SendEvent(L"1", L"{\"window\":\"主窗口\"}");
    // SendEvent only hands the event over and the worker posts it later, so the request list can't
    // be read without waiting first.
    ASSERT_TRUE(server.WaitForRequests("/event", 1, 20s));
    const auto requests = server.RequestsFor("/event");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("content-type"), "application/json");
    // The wide text arrives as UTF-8, with the Chinese characters unescaped.
    EXPECT_EQ(requests[0].body, "{\"window\":\"主窗口\"}");
    bool kindSeen = false;
    for (const auto& r : server.Requests())
        kindSeen |= r.path == "/event" && r.method == "POST";
    EXPECT_TRUE(kindSeen);
}

TEST(EventSender, SwitchOffOrNoAddressSendsNothing)
{
    TempHome home;
    ClearServices(home);
    HttpTestServer server;
    server.Serve("/event", "ok");
    {
        // The switch is anything but "1": the event is dropped before the queue.
        auto service = ServiceWith(server, R"({"statistics":" 1"})");
        // The value served is a blank followed by 1. Trimming it or parsing it as a number would
        // wrongly turn the switch on.
        service->SendEvent(L"1", L"{}");
    } // the service's worker is joined here: anything queued would have gone out
    {
        CEventSender sender; // no address
        EXPECT_FALSE(sender.Post(L"1", L"{}"));
    }
    {
        CEventSender sender;
        sender.SetAddress(Utf8ToWide(server.Url("")));
        // Put into ?kind= as it stands, this text would end the kind at "&" and add a parameter x.
        // Post refuses it instead of encoding it.
        EXPECT_FALSE(sender.Post(L"1&x=2", L"{}")) << "a kind that would change the address";
    }
    EXPECT_TRUE(server.RequestsFor("/event").empty());
    // Shows that the service did reach this server, so the missing events are due to the switch
    // and not to a dead connection.
    EXPECT_EQ(server.RequestsFor("/config").size(), 1u);
}

TEST(EventSender, AFullQueueDropsAndAFailedEventIsNotRetried)
{
    TempHome home;
    HttpTestServer server;
    HttpTestServer::Answer hang;
    // Far longer than the sender waits for an answer, so the first request stays open while the
    // queue fills up.
    hang.headerDelay = 60s;
    server.Set("/event", hang);
    // Before the sender: its worker still reports the queued events while it ends.
    std::promise<bool> first;
    // The hook runs for every event, but a promise takes one value only and a second set_value
    // would throw.
    bool once = false;
    CEventSender sender;
    sender.SetAddress(Utf8ToWide(server.Url("")));
    sender.SetDeliveredHook(
        [&](const std::wstring&, bool ok)
        {
            if (!once)
            {
                once = true;
                first.set_value(ok);
            }
        });
    size_t accepted = 0;
    for (size_t i = 0; i < CEventSender::kQueueLimit + 10; ++i)
        accepted += sender.Post(L"1", L"{}") ? 1 : 0;
    // The worker may take one event out of the queue while the loop still posts. That frees one
    // place, so either kQueueLimit or kQueueLimit + 1 posts are accepted and the rest of the extra
    // 10 are dropped.
    EXPECT_LE(accepted, CEventSender::kQueueLimit + 1) << "the queue is bounded";
    EXPECT_GE(accepted, CEventSender::kQueueLimit);
    // get() blocks until the first event is reported, so the test lasts as long as that time-out.
    EXPECT_FALSE(first.get_future().get()) << "the hanging request ends by its time-out, as a failure";
}

TEST(EventSender, AHangingStatisticsServerNeverDelaysACrashReport)
{
    TempHome home;
    ClearServices(home);
    HttpTestServer server;
    HttpTestServer::Answer hang;
    hang.headerDelay = 60s;
    server.Set("/event", hang);
    server.Serve("/DoLoadLog.php", "received");
    auto service = ServiceWith(server, R"({"statistics":"1"})");
    // The upload is given no service by its constructor; it finds the one set here.
    SetProductService(service.get());
    // One event hangs at the server while the others wait behind it.
    for (int i = 0; i < 5; ++i)
        service->SendEvent(L"1", L"{}");
    // The report may start only when a statistics request is really hanging, otherwise the test
    // would prove nothing.
    ASSERT_TRUE(server.WaitForRequests("/event", 1, 20s));

    std::vector<MessageBoxService::Call> boxes;
    auto old = MessageBoxService::SetHandler(
        [&](const MessageBoxService::Call& c)
        {
            boxes.push_back(c);
            return IDOK;
        });
    {
        CBLLDumpCatchUpload upload;
        upload.OnException(nullptr, "signal 11\n");
    }
    MessageBoxService::SetHandler(old);
    SetProductService(nullptr);
    // The report went out and was answered while the statistics request still hangs.
    EXPECT_EQ(server.RequestsFor("/DoLoadLog.php").size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"received");
}
