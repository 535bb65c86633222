#pragma once
// The "start with the system" entry of this program, written or removed at once.
#include <string>

// True when the entry now is as asked.
bool WriteAutoRunEntry(bool on);
