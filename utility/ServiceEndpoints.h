#pragma once
// Every address the program may contact, derived from the product identity's server rows and
// overridden by the [SERVICES] section of config.ini and then by VNSM_ variables. All are empty
// by default; an empty address is never contacted, and "Online=0" (VNSM_ONLINE=0) empties all.
#include <string>

struct ServiceEndpoints
{
    std::wstring appServer;    // remote configuration, the updater's base
    std::wstring secondServer; // statistics and advertisement base
    std::wstring productPage;
    std::wstring logServer;  // crash reports: {log}/DoLoadLog.php
    std::wstring statistics; // usage events: {statistics}/event?kind=K
    std::wstring adServer;
    std::wstring aboutPage;
    std::wstring feedbackPage;

    // rows: the identity's application server, second server and product page; ini: the settings
    // file whose [SERVICES] section may override them (may be empty).
    static ServiceEndpoints Resolve(const std::wstring& appServerRow, const std::wstring& secondServerRow,
                                    const std::wstring& productPageRow, const std::wstring& iniPath);
};

// The address when it is an http or https URL without blanks or control characters, else empty.
std::wstring CheckedHttpAddress(const std::wstring& address);
