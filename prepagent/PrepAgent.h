#pragma once
// The setup agent: one verb per run, chosen by --type, the result as its exit code
// (AgentExitCode.h). The program runs it elevated, so every value it reads is checked first.
// As root it refuses to run from a file or folder others can change, and starts only the system's
// own tools by their full paths (utility/SystemTools.h).
#include <string>
#include <vector>

// Runs the verb of a whole argument vector (entry 0 is the program path); returns the exit code.
int RunPrepAgent(const std::vector<std::wstring>& argv);
