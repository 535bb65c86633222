/*
 * Sorts an argument vector into named values, bare flags and positional tokens in one pass from
 * left to right, then answers lookups by name. Parse has to run before Get, and each Parse
 * discards the results of the one before. Dashes are trimmed both when storing and when looking
 * up, so "--name", "-name" and "name" meet at the same key.
 */
#include "prepagent/CmdArgParser.h"

#include <locale>

void CCmdArgParser::Parse(int count, const wchar_t* const* argv)
{
    m_args.clear();
    m_values.clear();
    m_flags.clear();
    m_positionals.clear();
    // A null entry becomes an empty token, which later counts as a positional.
    for (int i = 0; i < count; ++i)
        m_args.emplace_back(argv[i] ? argv[i] : L"");

    const size_t n = m_args.size();
    for (size_t i = 0; i < n;)
    {
        const std::wstring& token = m_args[i];
        if (!IsOption(token))
        {
            m_positionals.push_back(token);
            ++i;
            continue;
        }
        std::wstring name = TrimDashes(token);
        const size_t eq = name.find(L'=');
        if (eq != std::wstring::npos)
        {
            // Split at the first equals sign: "--name=a=b" stores "a=b" under "name", and
            // "--name=" stores an empty value.
            m_values.emplace(name.substr(0, eq), name.substr(eq + 1));
            ++i;
        }
        else if (i + 1 == n || IsOption(m_args[i + 1]))
        {
            // In "--type --name x", "type" ends up here as a flag, so Get("type") fails.
            m_flags.insert(name);
            ++i;
        }
        else
        {
            m_values.emplace(name, m_args[i + 1]);
            i += 2;
        }
    }
}

std::wistringstream CCmdArgParser::Get(const std::wstring& name) const
{
    const std::wstring key = TrimDashes(name);
    // Equal keys keep their insertion order, so the lower bound is the value given first.
    auto it = m_values.lower_bound(key);
    if (it == m_values.end() || it->first != key)
        return MakeFailedStream();
    return std::wistringstream(it->second);
}

std::wistringstream CCmdArgParser::MakeFailedStream()
{
    std::wistringstream stream;
    stream.setstate(std::ios::failbit);
    return stream;
}

bool CCmdArgParser::IsOption(const std::wstring& token)
{
    // The number test must not depend on the user's locale: "-5,5" is no number here.
    std::wistringstream number(token);
    number.imbue(std::locale::classic());
    double value = 0;
    number >> value;
    if (!number.fail())
        return false;
    return !token.empty() && token[0] == L'-';
}

std::wstring CCmdArgParser::TrimDashes(const std::wstring& token)
{
    const size_t first = token.find_first_not_of(L'-');
    // A token made of dashes alone has no name to trim to and is kept whole.
    if (first == std::wstring::npos)
        return token;
    return token.substr(first);
}

bool ReadOptionText(const CCmdArgParser& parser, const std::wstring& name, std::wstring& value)
{
    std::wistringstream stream = parser.Get(name);
    if (stream.fail() || stream.bad())
        return false;
    // str() returns the full text, where extraction with >> would stop at the first space.
    value = stream.str();
    return true;
}
