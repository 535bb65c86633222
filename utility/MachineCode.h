#pragma once
// The machine code: a text that stays the same for the machine and ends in hexadecimal digits.
// It is read from the system's machine id (/etc/machine-id, or the file VNSM_MACHINE_ID_FILE
// names) and written upper-case in groups of 8-4-4-4-12; empty when the id cannot be read.
#include <string>

std::wstring ReadMachineCode();
