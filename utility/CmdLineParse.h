#pragma once
// Command lines of switches written as slash, name, equals sign, value (/type=install).
// Build quotes every value so that parsing its output gives back exactly the values that
// were set, whatever they hold (quotes, blanks, slashes, equals signs, backslashes); only a
// value that is itself one quoted text is taken as given already quoted.
#include "utility/RegEx.h"

#include <map>
#include <string>

class CCmdLineParse : public CUniteBase
{
public:
    CCmdLineParse() = default;
    // The program's arguments from the second on, joined by single blanks. An argument
    // /name=value whose value needs quotes (the process start removed them) is quoted again.
    CCmdLineParse(int argc, wchar_t** argv);
    // The same for the UTF-8 arguments a program receives here.
    CCmdLineParse(int argc, char** argv);

    bool Parse();
    bool Parse(const std::wstring& text);

    // Looks a switch up by its name with the slash, in any case.
    bool Get(const std::wstring& name, std::wstring& value);
    // Stores a switch under the name as given; a later Set replaces it.
    void Set(const std::wstring& name, const std::wstring& value);
    // All switches in name order, each as name="value", one blank apart.
    void Build(std::wstring& out);

    // The value as Build writes it between its quotes, and the reverse.
    static std::wstring QuoteValue(const std::wstring& value);
    static std::wstring UnquoteValue(const std::wstring& quoted);

private:
    void AddArgument(std::wstring arg);

    std::wstring m_text;
    bool m_joined = false; // an argument was added (it may have been empty)
    CRegExW m_regex;
    std::map<std::wstring, std::wstring> m_switches;
};
