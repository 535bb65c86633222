/*
 * Compiles the pattern afresh on each fetch, runs it with Boost.Regex and copies the matched
 * groups into plain strings, so the results do not point into the searched text. The two searches
 * share one course: refuse empty input, clear the output, compile, match, convert. The group
 * lookup builds on the single search and picks or joins its parts. What is thrown on the way goes
 * through one handler, which turns Boost's errors into a stored error text and a false result.
 */
#include "utility/RegEx.h"

#include "utility/TextConv.h"

#include <boost/exception/exception.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>

namespace
{
// Character classes follow Unicode for wide text (the classic locale knows ASCII only).
template <typename REGEX, typename STRING> REGEX Compile(const STRING& expression)
{
    // Built once per instantiation, on the first call. A machine without the C.UTF-8 locale gets
    // the classic one instead of an error.
    static const std::locale unicode = []
    {
        try
        {
            return std::locale("C.UTF-8");
        }
        catch (const std::runtime_error&)
        {
            return std::locale::classic();
        }
    }();
    REGEX re;
    // The locale must be set before the pattern is assigned: imbue drops an expression already
    // held, and the character classes are resolved during assign.
    re.imbue(unicode);
    re.assign(expression);
    return re;
}

template <typename MATCH, typename STRING> std::vector<STRING> Parts(const MATCH& match)
{
    std::vector<STRING> parts;
    parts.reserve(match.size());
    // Entry 0 is the whole match, so n groups give n + 1 parts and a group keeps its position even
    // when it took no part: (a)|(b) on "b" gives "b", "", "b".
    for (size_t i = 0; i < match.size(); ++i)
        parts.push_back(match[i].matched ? match[i].str() : STRING());
    return parts;
}
} // namespace

// Called from a catch block: the exceptions Boost.Regex throws become the error text, the
// others go on to the caller.
template <typename STRING, typename REGEX, typename MATCH>
bool CRegEx<STRING, REGEX, MATCH>::TakeFailure(const char* function)
{
    // The bare throw raises the exception being handled again, so it needs an active catch block.
    // The handler for boost::exception stands last because Boost may throw the specific errors as
    // types that derive from it too.
    try
    {
        throw;
    }
    catch (const boost::regex_error& e)
    {
        SetErrText(L"fetch boost::bad_expression %s", AnsiToWide(e.what()));
    }
    catch (const boost::bad_weak_ptr& e)
    {
        SetErrText(L"fetch boost::bad_weak_ptr %s", AnsiToWide(e.what()));
    }
    catch (const boost::exception&)
    {
        SetErrText(L"boost::exception %s", AnsiToWide(function));
    }
    return false;
}

template <typename STRING, typename REGEX, typename MATCH>
bool CRegEx<STRING, REGEX, MATCH>::fetchAll(std::vector<std::vector<String>>& out, const String& expression,
                                            String text)
{
    if (expression.empty() || text.empty())
        return false;
    out.clear();
    try
    {
        const REGEX re = Compile<REGEX>(expression);
        using Iterator = boost::regex_iterator<typename String::const_iterator>;
        for (Iterator it(text.cbegin(), text.cend(), re), end; it != end; ++it)
            out.push_back(Parts<MATCH, String>(*it));
        // No match gives false without an error text. If matching fails part way, the matches
        // found before stay in the output although the result is false.
        return !out.empty();
    }
    catch (...)
    {
        return TakeFailure(__PRETTY_FUNCTION__);
    }
}

template <typename STRING, typename REGEX, typename MATCH>
bool CRegEx<STRING, REGEX, MATCH>::fetch(std::vector<String>& out, const String& expression,
                                         const String& text)
{
    if (expression.empty() || text.empty())
        return false;
    out.clear();
    try
    {
        const REGEX re = Compile<REGEX>(expression);
        MATCH match;
        if (!boost::regex_search(text.cbegin(), text.cend(), match, re))
            return false;
        out = Parts<MATCH, String>(match);
        return true;
    }
    catch (...)
    {
        return TakeFailure(__PRETTY_FUNCTION__);
    }
}

template <typename STRING, typename REGEX, typename MATCH>
STRING CRegEx<STRING, REGEX, MATCH>::fetchGroup(const String& expression, const String& text, int index,
                                                const String& separator)
{
    std::vector<String> parts;
    if (!fetch(parts, expression, text))
        return String();
    // For (\d+)-(\d+) on "10-20" with the separator ",", index -1 gives "10-20,10,20" and index 2
    // gives "20".
    if (index == -1)
    {
        String joined;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            if (i)
                joined += separator;
            joined += parts[i];
        }
        return joined;
    }
    if (index < 0 || static_cast<size_t>(index) >= parts.size())
        return String();
    return parts[static_cast<size_t>(index)];
}

template class CRegEx<std::wstring, boost::wregex, boost::wsmatch>;
template class CRegEx<std::string, boost::regex, boost::smatch>;
