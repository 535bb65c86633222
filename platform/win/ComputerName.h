#pragma once
// The computer's names under their Windows call. The DNS names come from the host name
// (VNSM_HOSTNAME stands in for it) and its domain part.
#include "platform/win/WinTypes.h"

enum COMPUTER_NAME_FORMAT
{
    ComputerNameNetBIOS,
    ComputerNameDnsHostname,
    ComputerNameDnsDomain,
    ComputerNameDnsFullyQualified
};

// Writes the name and its length (without the terminator) into `size`; FALSE when the buffer of
// `*size` characters is too small (`*size` then holds the length needed with the terminator).
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, wchar_t* buffer, DWORD* size);
