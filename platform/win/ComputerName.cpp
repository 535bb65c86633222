/*
 * Cuts the host name at its first dot to suit the format asked for, then copies it out or reports
 * the buffer size needed.
 */
#include "platform/win/ComputerName.h"

#include <cstdlib>
#include <cwchar>
#include <string>
#include <unistd.h>

namespace
{
std::string HostName()
{
    const char* forced = std::getenv("VNSM_HOSTNAME");
    if (forced && *forced)
        return forced;
    // Zeroed and passed one byte short, so a truncated name still ends in a NUL.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}
} // namespace

BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, wchar_t* buffer, DWORD* size)
{
    if (!size)
        return 0;
    const std::string full = HostName();
    if (full.empty())
        return 0;
    // For "pc.example.org" the dot is at 2: the domain is "example.org" and the default formats
    // give "pc". Without a dot the domain is empty, not an error.
    const size_t dot = full.find('.');
    std::string name;
    switch (format)
    {
    case ComputerNameDnsDomain:
        name = dot == std::string::npos ? std::string() : full.substr(dot + 1);
        break;
    case ComputerNameDnsFullyQualified:
        name = full;
        break;
    default:
        name = full.substr(0, dot);
        break;
    }
    // Host names are ASCII; anything else is taken byte by byte.
    if (!buffer || *size < name.size() + 1)
    {
        *size = static_cast<DWORD>(name.size() + 1);
        return 0;
    }
    for (size_t i = 0; i < name.size(); ++i)
        buffer[i] = static_cast<unsigned char>(name[i]);
    buffer[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return 1;
}
