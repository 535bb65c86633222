/*
 * Reads the clock, converts between 64-bit seconds and local broken-down time, and writes times
 * and durations as text. MakeTime64 and LocalTime64 enforce the range 0 to kMaxTime; the functions
 * built on them turn a failure into an empty text, an error text, -1 or false. FormatLocalTime
 * reads the clock itself, since it also needs milliseconds.
 */
#include "utility/TimeText.h"

#include "platform/win/MessageBox.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"

#include <cerrno>
#include <cwchar>
#include <sys/time.h>
#include <time.h>

namespace
{
// 3000-12-31 23:59:59 UTC, the last second the time functions accept.
constexpr std::int64_t kMaxTime = 32535215999LL;

std::wstring Strftime(const wchar_t* pattern, const std::tm& tm)
{
    wchar_t buf[MAX_PATH];
    // wcsftime returns 0 when the result does not fit the buffer, which gives an empty text.
    const std::size_t n = std::wcsftime(buf, MAX_PATH, pattern, &tm);
    return std::wstring(buf, n);
}
} // namespace

std::int64_t GetTime64(std::int64_t* t)
{
    // The clock the time texts read: time() reads a coarse one that lags up to a tick behind, so
    // just after a second turns a text written first could name a later second than this.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto now = static_cast<std::int64_t>(ts.tv_sec);
    if (t)
        *t = now;
    return now;
}

std::int64_t MakeTime64(std::tm* tm)
{
    if (!tm)
        return -1;
    // mktime normalises the caller's fields in place, so they may have changed even when the value
    // is refused below.
    const std::time_t t = std::mktime(tm);
    if (t == static_cast<std::time_t>(-1) || t < 0 || t > kMaxTime)
        return -1;
    return static_cast<std::int64_t>(t);
}

int LocalTime64(std::tm* out, const std::int64_t* t)
{
    if (!out || !t)
        return EINVAL;
    if (*t < 0 || *t > kMaxTime)
    {
        *out = std::tm{};
        return EINVAL;
    }
    const auto value = static_cast<std::time_t>(*t);
    if (!localtime_r(&value, out))
        return errno ? errno : EINVAL;
    return 0;
}

std::wstring FormatLocalTime(const wchar_t* pattern)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    const std::time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    // tm counts years from 1900 and months from 0; 987654 microseconds become 987 milliseconds.
    return StrFormat(pattern, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<int>(tv.tv_usec / 1000));
}

std::wstring GetDateTime()
{
    const std::int64_t now = GetTime64();
    std::tm tm{};
    if (LocalTime64(&tm, &now) != 0)
        return L"Error,GetDateTime";
    return Strftime(L"%Y%m%d#%H-%M-%S", tm);
}

std::wstring FormatTime(std::int64_t t)
{
    std::tm tm{};
    if (LocalTime64(&tm, &t) != 0)
        return {};
    return FormatTm(tm);
}

std::wstring FormatTm(const std::tm& tm)
{
    return Strftime(L"%Y-%m-%d#%H-%M-%S", tm);
}

std::int64_t MakeTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    // A month of 0 or less becomes January; a month of 13 is left to mktime, which carries it into
    // January of the next year.
    tm.tm_mon = month > 0 ? month - 1 : 0;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // The fields are read as standard time: on a date with daylight saving, 12:00 reads back as
    // 13:00.
    tm.tm_isdst = 0;
    return MakeTime64(&tm);
}

bool IsValidTime(std::int64_t t)
{
    std::tm tm{};
    return LocalTime64(&tm, &t) == 0;
}

bool GetLocalTimeValue(std::int64_t& t, BYTE report)
{
    const std::int64_t now = GetTime64();
    std::tm tm{};
    const int err = LocalTime64(&tm, &now);
    if (err != 0)
    {
        if (report == 1)
            MessageBoxFmt(nullptr, L"ErrorCode:%u", L"GetLocalTimeValue", MB_SYSTEMMODAL, err);
        return false;
    }
    t = now;
    return true;
}

std::wstring FormatDuration(std::uint64_t ms)
{
    // 3723045 ms hold 1 full hour; the remaining 123045 hold 2 minutes, and the 3045 after that 3
    // seconds and 45 ms, giving "01-02-03.045".
    return StrFormat(L"%.2I64u-%.2d-%.2d.%.3d", ms / 3600000, static_cast<int>(ms % 3600000 / 60000),
                     static_cast<int>(ms % 60000 / 1000), static_cast<int>(ms % 1000));
}

std::wstring FormatTickDuration(std::uint64_t a, std::uint64_t b)
{
    // The counts are unsigned, so taking the larger from the smaller would wrap round to a huge
    // value.
    return FormatDuration(a > b ? a - b : b - a);
}

std::string FormatDurationAnsi(std::uint64_t ms)
{
    return WideToAnsi(FormatDuration(ms));
}

std::string FormatTickDurationAnsi(std::uint64_t a, std::uint64_t b)
{
    return WideToAnsi(FormatTickDuration(a, b));
}
