// The advertisement library's stand-in. Its manager shows no advertisements: it writes each
// click and each user value it gets to the file VNSM_PROMO_LOG names (when set), one line each,
// and answers a click with the status "clicked:<first text>" through the registered notice.
#include "platform/promo/PromoExport.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{
// Treats each wchar_t as one whole code point, as on Linux, where it has 32 bits. The euro sign
// U+20AC takes the third branch and becomes E2 82 AC. Null gives an empty string.
std::string Utf8(const wchar_t* text)
{
    std::string out;
    for (const wchar_t* p = text ? text : L""; *p; ++p)
    {
        const unsigned c = static_cast<unsigned>(*p);
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
            out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        else
            out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

// The file is opened and closed for each line, so a line has left the process's buffer by the time
// the call returns. A file that can't be opened loses the line silently.
void Log(const std::string& line)
{
    const char* path = std::getenv("VNSM_PROMO_LOG");
    if (!path || !*path)
        return;
    if (FILE* f = std::fopen(path, "a"))
    {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

class Manager final : public IBLLAdvertiseMgr
{
public:
    void Reserved() override {}
    void OnClick(const wchar_t* a, const wchar_t* b, const wchar_t* c) override
    {
        Log("click " + Utf8(a) + "|" + Utf8(b) + "|" + Utf8(c));
        // The pointer is copied under the lock but called after its release. A receiver that calls
        // SetNotify from OnAdStatus would otherwise block on the mutex its own thread holds.
        IBLLAdvertiseMgrInterface* notify;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            notify = m_notify;
        }
        // The status text is a temporary, so the receiver must copy it to keep it beyond the call.
        if (notify)
            notify->OnAdStatus((L"clicked:" + std::wstring(a ? a : L"")).c_str());
    }
    void SetNotify(IBLLAdvertiseMgrInterface* notify) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_notify = notify;
    }
    void SetUserInfo(const wchar_t* user) override { Log("user " + Utf8(user)); }

private:
    std::mutex m_lock;
    IBLLAdvertiseMgrInterface* m_notify = nullptr;
};

Manager g_manager;
// Only its address matters: it gives getBLLAdvertiseMgrDLL2 a non-null pointer to return.
int g_second;
} // namespace

#define PROMO_EXPORT extern "C" __attribute__((visibility("default")))

PROMO_EXPORT IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL()
{
    return &g_manager;
}
PROMO_EXPORT void* getBLLAdvertiseMgrDLL2()
{
    return &g_second;
}
// The manager is a static object and isn't destroyed here. Release only drops the receiver, and a
// later get returns the same manager.
PROMO_EXPORT void releaseBLLAdvertiseMgrDLL()
{
    g_manager.SetNotify(nullptr);
}
PROMO_EXPORT void releaseBLLAdvertiseMgrDLL2(void*) {}
