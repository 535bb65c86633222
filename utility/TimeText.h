#pragma once
// Local-time and duration texts. Time values are 64-bit seconds since 1970 (UTC); the
// valid range is 1970-01-01 to 3000-12-31, as for the runtime these texts were made with.
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <ctime>
#include <string>

// The current local time formatted with a printf pattern that receives year, month, day,
// hour, minute, second and milliseconds as seven integers.
std::wstring FormatLocalTime(const wchar_t* pattern);
// Now as "%Y%m%d#%H-%M-%S", or "Error,GetDateTime".
std::wstring GetDateTime();
// The local time of `t` as "%Y-%m-%d#%H-%M-%S"; empty when it is out of range.
std::wstring FormatTime(std::int64_t t);
std::wstring FormatTm(const std::tm& tm);
// The time value of a local date and time (month 1-12; 0 counts as January), daylight
// saving off; -1 when it is out of range.
std::int64_t MakeTime(int year, int month, int day, int hour, int minute, int second);
bool IsValidTime(std::int64_t t);
// The current time; false when it cannot be converted to local time, then with
// report = 1 a system-modal box "ErrorCode:%u" captioned "GetLocalTimeValue".
bool GetLocalTimeValue(std::int64_t& t, BYTE report);
// "%.2d-%.2d-%.2d.%.3d": hours (not wrapped at 24), minutes, seconds, milliseconds.
std::wstring FormatDuration(std::uint64_t ms);
// FormatDuration of the distance between two tick counts, whichever is larger.
std::wstring FormatTickDuration(std::uint64_t a, std::uint64_t b);
std::string FormatDurationAnsi(std::uint64_t ms);
std::string FormatTickDurationAnsi(std::uint64_t a, std::uint64_t b);

// Forwards to the time functions: the current time (also stored when `t` is given), the
// time value of a local broken-down time (-1 out of range), and the local broken-down time
// of a value (0, or EINVAL for a null pointer or a value out of range).
std::int64_t GetTime64(std::int64_t* t = nullptr);
std::int64_t MakeTime64(std::tm* tm);
int LocalTime64(std::tm* out, const std::int64_t* t);
