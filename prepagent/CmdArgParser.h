#pragma once
// The setup agent's command-line reader: options with values ("--name value", "--name=value"),
// options without one, and plain tokens. A token that starts with a number is never an option,
// so "--serial -5" gives -5 as the value. Names are compared case-sensitively.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

class CCmdArgParser
{
public:
    // Reads `count` entries of `argv`, entry 0 (the program path) included.
    void Parse(int count, const wchar_t* const* argv);

    // The first value given for the option (leading dashes of `name` are ignored), as a stream
    // over the whole value; a failed stream when the option was not given with a value.
    std::wistringstream Get(const std::wstring& name) const;
    static std::wistringstream MakeFailedStream();

    static bool IsOption(const std::wstring& token);
    static std::wstring TrimDashes(const std::wstring& token);

    const std::vector<std::wstring>& Arguments() const { return m_args; }
    const std::set<std::wstring>& Flags() const { return m_flags; }
    const std::vector<std::wstring>& Positionals() const { return m_positionals; }

private:
    std::vector<std::wstring> m_args;
    std::multimap<std::wstring, std::wstring> m_values;
    std::set<std::wstring> m_flags;
    std::vector<std::wstring> m_positionals;
};

// The whole text of an option's value; false when the option was not given with a value.
bool ReadOptionText(const CCmdArgParser& parser, const std::wstring& name, std::wstring& value);
