/*
 * Reads the first line of the id file, keeps its hexadecimal digits in upper case and regroups
 * them. Dashes and white space are dropped; another character makes the result empty.
 */
#include "utility/MachineCode.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

std::wstring ReadMachineCode()
{
    const char* over = std::getenv("VNSM_MACHINE_ID_FILE");
    std::ifstream in(over && *over ? over : "/etc/machine-id");
    std::string line;
    if (!std::getline(in, line))
        return {};
    std::string hex;
    for (char c : line)
    {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (c != '-' && !std::isspace(static_cast<unsigned char>(c)))
            return {};
    }
    // An id of another length is returned ungrouped, so abc gives ABC.
    if (hex.size() != 32)
        return std::wstring(hex.begin(), hex.end());
    std::wstring code;
    for (size_t i = 0; i < hex.size(); ++i)
    {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            code += L'-';
        code += static_cast<wchar_t>(hex[i]);
    }
    return code;
}
