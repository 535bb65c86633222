#pragma once
// The state folder the stand-in shares with tests and simulated phones ($VNSM_SIM_DIR).
#include <string>

namespace QvStandIn
{
std::string SimPath(const std::string& name);
// Appends one line with a single write.
void SimLog(const std::string& line);
// The file's text; false when it is absent.
bool SimRead(const std::string& name, std::string& text);
// Replaces a file whole (through a temporary file).
void SimWrite(const std::string& name, const std::string& text);
void SimRemove(const std::string& name);
} // namespace QvStandIn
