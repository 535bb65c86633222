#pragma once
// Thin wrapper over Boost.Regex (Perl syntax): search a text and return the matched groups
// as plain strings. A bad expression becomes an error text and a false result.
#include "utility/UniteBase.h"

#include <boost/regex.hpp>

#include <string>
#include <vector>

template <typename STRING, typename REGEX, typename MATCH> class CRegEx : public CUniteBase
{
public:
    using String = STRING;

    ~CRegEx() override = default;

    // Every match from the start of the text on, each as its whole match followed by its
    // groups (a group that took no part gives an empty string). After an empty match the
    // search moves on by one character, so it always ends.
    bool fetchAll(std::vector<std::vector<String>>& out, const String& expression, String text);

    // The first match, as its whole match followed by its groups.
    bool fetch(std::vector<String>& out, const String& expression, const String& text);

    // Of the first match: index -1 joins all parts with the separator, 0 to count-1 gives
    // one part, any other index an empty text.
    String fetchGroup(const String& expression, const String& text, int index, const String& separator);

private:
    bool TakeFailure(const char* function);
};

using CRegExW = CRegEx<std::wstring, boost::wregex, boost::wsmatch>;
using CRegExA = CRegEx<std::string, boost::regex, boost::smatch>;

extern template class CRegEx<std::wstring, boost::wregex, boost::wsmatch>;
extern template class CRegEx<std::string, boost::regex, boost::smatch>;
