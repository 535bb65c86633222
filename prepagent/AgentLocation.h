#pragma once
// Whether the agent may act as root from where its file lies. Whoever can change its file, or
// its folder (and so put another file under its name), could have root run what they like once
// the user accepts the prompt: both must belong to root and be writable by no one else (a group
// of root's excepted), as the stores demand of their folders.
#include <string>

// Empty when the agent's file at `path` may act as root, else why not.
std::string AgentLocationRefusal(const std::string& path);
// The running agent's own file, links resolved.
std::string OwnAgentFile();
