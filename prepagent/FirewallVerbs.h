#pragma once
// The agent's firewall verbs over the program's rule store. Both return an agent exit code.
#include <string>

// Makes sure one inbound allow rule for TCP and one for UDP let `path` receive: a matching rule
// of that name is enabled for the private and public profiles, a missing one is added. Rules
// of other programs, blocking or outbound rules and further matches stay as they are.
int CreateRuleVerb(const std::wstring& name, const std::wstring& path);
// Deletes every rule of exactly that name.
int RemoveRuleVerb(const std::wstring& name);

// The rule name when --name is not given.
extern const wchar_t* const kDefaultRuleName;
