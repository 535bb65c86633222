#include "utility/CmdLineParse.h"

#include "utility/CommandLineArgs.h"

#include "utility/TextConv.h"
#include "utility/TextHelpers.h"

#include <cwctype>

namespace
{
// Group 1 is the name with its slash, group 2 the value: a quoted text in which a backslash
// escapes the next character, or a run of non-blank characters. A name holds no quote, so
// "=" inside a quoted value never splits it; /a=b=c still splits at the last "=".
const wchar_t* const kSwitchExpression = LR"re((/[^\s"]+)\s*=("(?:\\[\s\S]|[^"\\])*"|\S*))re";

bool IsQuoted(const std::wstring& value)
{
    return value.size() >= 2 && value.front() == L'"' && value.back() == L'"';
}

// One quoted text as the expression reads it, closing quote at the very end.
bool IsQuotedToken(const std::wstring& value)
{
    if (!IsQuoted(value))
        return false;
    size_t i = 1;
    while (i < value.size() && value[i] != L'"')
        i += value[i] == L'\\' ? 2 : 1;
    return i == value.size() - 1;
}

std::wstring ToLower(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}
} // namespace

CCmdLineParse::CCmdLineParse(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i)
        AddArgument(argv[i] ? argv[i] : L"");
}

CCmdLineParse::CCmdLineParse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        AddArgument(argv[i] ? Utf8ToWide(argv[i]) : std::wstring());
}

void CCmdLineParse::AddArgument(std::wstring arg)
{
    const auto eq = arg.find(L'=');
    if (arg.size() > 1 && arg[0] == L'/' && eq != std::wstring::npos &&
        arg.find_first_of(L" \t\r\n\"", eq + 1) != std::wstring::npos && !IsQuotedToken(arg.substr(eq + 1)))
        arg = arg.substr(0, eq + 1) + QuoteValue(arg.substr(eq + 1));
    if (m_joined)
        m_text += L' ';
    m_text += arg;
    m_joined = true;
}

bool CCmdLineParse::Parse()
{
    return Parse(m_text);
}

bool CCmdLineParse::Parse(const std::wstring& text)
{
    m_switches.clear();
    std::vector<std::vector<std::wstring>> matches;
    if (!m_regex.fetchAll(matches, kSwitchExpression, text))
    {
        SetErrText(L"Err:无法解析命令行参数\r\n%s", text); // never shown: the caller's record
        return false;
    }
    for (const auto& match : matches)
    {
        if (match.size() != 3)
        {
            SetErrText(L"Err:参数有异常\r\n%s", match.empty() ? std::wstring() : match[0]); // never shown: the caller's record
            return false;
        }
        m_switches[ToLower(match[1])] = match[2];
    }
    return true;
}

bool CCmdLineParse::Get(const std::wstring& name, std::wstring& value)
{
    if (name.empty())
        return false;
    const auto it = m_switches.find(ToLower(name));
    if (it == m_switches.end())
        return false;
    const std::wstring& stored = it->second;
    // A quoted value is given back exactly as it was built; a bare one loses stray quotes
    // and blanks at its ends.
    if (IsQuotedToken(stored))
    {
        value = UnquoteValue(stored);
        return true;
    }
    value = stored;
    if (!value.empty())
    {
        const auto first = value.find_first_not_of(L'"');
        value = first == std::wstring::npos ? std::wstring()
                                            : value.substr(first, value.find_last_not_of(L'"') - first + 1);
        value = TrimText(value);
    }
    return true;
}

void CCmdLineParse::Set(const std::wstring& name, const std::wstring& value)
{
    m_switches[name] = value;
}

void CCmdLineParse::Build(std::wstring& out)
{
    std::wstring line;
    for (const auto& [name, stored] : m_switches)
    {
        // A value given already quoted is taken as such and written with one pair of quotes.
        const std::wstring value = IsQuotedToken(stored) ? UnquoteValue(stored) : stored;
        if (!line.empty())
            line += L' ';
        line += name + L"=" + QuoteValue(value);
    }
    out = line;
}

// Backslashes are literal except before a quote: there each is doubled and the quote
// escaped, as the process start splits arguments, so both readers see the same value.
std::wstring CCmdLineParse::QuoteValue(const std::wstring& value) { return QuoteCommandLineArg(value, true); }

std::wstring CCmdLineParse::UnquoteValue(const std::wstring& quoted)
{
    if (!IsQuoted(quoted))
        return quoted;
    const std::wstring inner = quoted.substr(1, quoted.size() - 2);
    std::wstring out;
    size_t backslashes = 0;
    for (const wchar_t c : inner)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        if (c == L'"')
        {
            out.append(backslashes / 2, L'\\');
            out += L'"';
        }
        else
        {
            out.append(backslashes, L'\\');
            out += c;
        }
        backslashes = 0;
    }
    // Before the closing quote the backslashes were doubled.
    out.append(backslashes / 2, L'\\');
    return out;
}
