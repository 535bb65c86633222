// The product service's local side: the identity handed over at start-up is what it answers
// with, remote values read empty, and page addresses are joined without doubled separators.
#include "utility/ProductService.h"
#include "utility/winutil/WinUtil.h"

#include <gtest/gtest.h>

TEST(ProductService, AnswersFromTheIdentityAndNothingRemote)
{
    auto service = CreateLocalProductService();
    // Asked before SetProductInfo, the getter falls back to the WinUtil path. After that call the
    // same getter gives the identity's path, so this check has to stay ahead of it.
    EXPECT_EQ(service->GetConfigIniPath(), WinUtil::GetConfigIniPath()); // before the identity
    IProductService::Identity id;
    id[IProductService::kAppName] = L"VNScreenMirroring";
    id[IProductService::kConfigIni] = L"/tmp/x/config.ini";
    id[IProductService::kAppServer] = L"http://127.0.0.1:9/app";
    id[IProductService::kProductPage] = L"http://127.0.0.1:9/product";
    id[IProductService::kProductId] = L"550242000";
    service->SetProductInfo(id);
    EXPECT_EQ(service->GetProductInfo(), id);
    EXPECT_EQ(service->GetConfigIniPath(), L"/tmp/x/config.ini");
    EXPECT_EQ(service->GetAppServerBase(), L"http://127.0.0.1:9/app");
    EXPECT_EQ(service->GetProductPageUrl(), L"http://127.0.0.1:9/product");
    for (const wchar_t* key : {L"jcurl", L"squrl", L"kfurl", L"ForceUpdate"})
        EXPECT_EQ(service->GetConfigValue(key), L"");
    EXPECT_EQ(service->GetStatSwitch(), L""); // so no usage event goes out
    EXPECT_FALSE(service->GetAdSwitch());
    EXPECT_FALSE(service->GetLocalVersion().empty());
}

TEST(ProductService, PageAddresses)
{
    auto service = CreateLocalProductService();
    struct Row
    {
        const wchar_t* query;
        const wchar_t* path;
        const wchar_t* base;
        const wchar_t* url;
    };
    // Exactly one slash joins base and path, whether neither or both bring one. A non-empty query
    // is percent-encoded into q, so {} becomes %7B%7D, and an empty one adds no q at all. The
    // joiner depends on the path: ? for a plain one, nothing more when it already ends in ?, and &
    // when it carries a parameter, as in p?x=1&q=%7B%7D.
    const Row rows[] = {{L"", L"about", L"http://h", L"http://h/about"},
                        {L"", L"/about", L"http://h/", L"http://h/about"},
                        {L"{\"a\":1}", L"page/x", L"http://h", L"http://h/page/x?q=%7B%22a%22%3A1%7D"},
                        {L"{}", L"Index/Ad/newClientAd?", L"http://h", L"http://h/Index/Ad/newClientAd?q=%7B%7D"},
                        {L"{}", L"p?x=1", L"http://h", L"http://h/p?x=1&q=%7B%7D"}};
    for (const Row& r : rows)
        EXPECT_EQ(service->BuildPageUrl(r.query, r.path, r.base), r.url);
}

TEST(ProductService, ATestServiceTakesThePlaceOfTheLocalOne)
{
    auto other = CreateLocalProductService();
    IProductService::Identity id;
    id[IProductService::kProductId] = L"x";
    other->SetProductInfo(id);
    // Only the raw pointer is handed over; other still owns the object and must outlive its time
    // as the current service.
    SetProductService(other.get());
    EXPECT_EQ(GetProductService().GetProductInfo()[IProductService::kProductId], L"x");
    // Null brings the local service back, before other is destroyed at the end of the test.
    SetProductService(nullptr);
    EXPECT_EQ(&GetProductService(), &GetProductService());
    EXPECT_NE(&GetProductService(), other.get());
}
