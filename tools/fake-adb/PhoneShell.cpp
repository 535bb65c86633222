#include "tools/fake-adb/PhoneShell.h"

#include <cctype>

namespace PhoneShell
{
namespace
{
const char kShell[] = "/system/bin/sh: ";
constexpr std::size_t kNowhere = std::string::npos;

bool StartsExpansion(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '{' || c == '(' || c == '@' ||
           c == '*' || c == '#' || c == '?' || c == '$' || c == '!' || c == '-';
}

// A variable's name: a letter or '_', then letters, digits and '_'.
bool IsName(const std::string& text)
{
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// Words sh reads as its own syntax when they stand unquoted in a command's place.
bool IsReservedWord(const std::string& word)
{
    for (const char* reserved : {"case", "do", "done", "elif", "else", "esac", "fi", "for", "function", "if", "in",
                                 "select", "then", "time", "until", "while", "{", "}", "!", "[[", "]]"})
        if (word == reserved)
            return true;
    return false;
}

Line Refuse(const std::string& what)
{
    Line line;
    line.error = kShell + what + " is not simulated\n";
    line.code = 127;
    return line;
}

// sh removes a backslash and the line end after it before it reads anything else, so "$\<nl>HOME"
// is "$HOME" and "a \<nl>#b" a comment; not in single quotes, nor in a comment, which ends at its
// line's end.
std::string JoinContinuedLines(const std::string& text)
{
    std::string out;
    const std::size_t n = text.size();
    bool doubleQuoted = false;
    for (std::size_t i = 0; i < n; ++i)
    {
        const char c = text[i];
        if (c == '\\' && i + 1 < n)
        {
            if (text[i + 1] != '\n')
                out += text.substr(i, 2);
            ++i;
            continue;
        }
        if (c == '"')
            doubleQuoted = !doubleQuoted;
        else if (!doubleQuoted && c == '\'')
        {
            const std::size_t close = text.find('\'', i + 1);
            const std::size_t end = close == kNowhere ? n : close + 1;
            out += text.substr(i, end - i);
            i = end - 1;
            continue;
        }
        else if (!doubleQuoted && c == '#' &&
                 (out.empty() || std::string(" \t\n;|&()<>").find(out.back()) != kNowhere))
        {
            const std::size_t lineEnd = text.find('\n', i);
            const std::size_t end = lineEnd == kNowhere ? n : lineEnd;
            out += text.substr(i, end - i);
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

Line SyntaxError(const std::string& what)
{
    Line line;
    line.error = kShell + what + "\n";
    line.code = 1;
    return line;
}
} // namespace

std::string Join(const std::vector<std::string>& args)
{
    std::string line;
    for (const auto& a : args)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

Line Parse(const std::string& line)
{
    const std::string text = JoinContinuedLines(line);
    Line out;
    std::vector<std::string> command;
    std::size_t assigned = 0; // the command's words so far that are assignments
    std::string word;
    bool inWord = false; // a word has begun, maybe empty ("" or '')
    bool quoted = false; // part of the word was quoted or escaped
    // Of the word: whether an unquoted '=' has come, whether it makes the word an assignment, and
    // where the first such '=' and the last unquoted ':' end (a '~' there is expanded).
    bool equals = false, assignment = false;
    std::size_t afterEquals = kNowhere, afterColon = kNowhere;
    // Unquoted in the word so far: '{' (1), then ',' (2); '['.
    int brace = 0;
    bool bracket = false;
    std::string refused;
    auto endWord = [&]
    {
        if (inWord)
        {
            const bool leading = command.size() == assigned;
            if (leading && assignment)
                ++assigned;
            else if (leading && !quoted && IsReservedWord(word))
                refused = "reserved word '" + word + "'";
            command.push_back(word);
        }
        word.clear();
        inWord = quoted = equals = assignment = bracket = false;
        afterEquals = afterColon = kNowhere;
        brace = 0;
    };
    auto endCommand = [&]
    {
        out.commands.push_back(command);
        out.assignments.push_back(assigned);
        command.clear();
        assigned = 0;
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const char c = text[i];
        if (c == ' ' || c == '\t')
        {
            endWord();
            if (!refused.empty())
                return Refuse(refused);
            continue;
        }
        if (c == '#' && !inWord)
        {
            // A comment, to the end of its line: what follows is read as sh reads it.
            const std::size_t lineEnd = text.find('\n', i);
            if (lineEnd == kNowhere)
                break;
            i = lineEnd - 1;
            continue;
        }
        // "name[" in a command's place begins an array element, whose subscript may hold blanks
        // and quotes ("x[ a ]=1"), or a command whose name ends at the ']' ("x[ a ]").
        if (c == '[' && !quoted && command.size() == assigned && IsName(word))
            return Refuse("array subscript '['");
        if (c == '~' && (!inWord || word.size() == afterEquals ||
                         (assignment && command.size() == assigned && word.size() == afterColon)))
            return Refuse("expansion by '~'");
        if (c == '\\')
        {
            if (i + 1 == n)
                break; // a last backslash is dropped
            ++i;
            word += text[i];
            inWord = quoted = true;
            continue;
        }
        if (c == '\'')
        {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string::npos)
                return SyntaxError("no closing quote");
            word += text.substr(i + 1, close - i - 1);
            inWord = quoted = true;
            i = close;
            continue;
        }
        if (c == '"')
        {
            inWord = quoted = true;
            for (++i;; ++i)
            {
                if (i == n)
                    return SyntaxError("no closing quote");
                const char d = text[i];
                if (d == '"')
                    break;
                if (d == '\\' && i + 1 < n && std::string("$`\"\\").find(text[i + 1]) != std::string::npos)
                    word += text[++i];
                else if (d == '`' || (d == '$' && i + 1 < n && StartsExpansion(text[i + 1])))
                    return Refuse(std::string("expansion by '") + d + "'");
                else
                    word += d;
            }
            continue;
        }
        if (c == '`' || (c == '$' && i + 1 < n && (StartsExpansion(text[i + 1]) || text[i + 1] == '\'' ||
                                                   text[i + 1] == '"')))
            return Refuse(std::string("expansion by '") + c + "'");
        // A list in braces: "a{b,c}" is two words ("{a}" and "{a,b" stay as they are).
        if (c == '{' && brace == 0)
            brace = 1;
        else if (c == ',' && brace == 1)
            brace = 2;
        else if (c == '}' && brace == 2)
            return Refuse("expansion by '{'");
        // A file-name pattern, matched against the phone's files from its starting folder.
        if (c == '*' || c == '?' || (c == ']' && bracket))
            return Refuse(std::string("file name pattern '") + (c == ']' ? '[' : c) + "'");
        bracket |= c == '[';
        if (c == '|' && !(i + 1 < n && text[i + 1] == '|'))
        {
            endWord();
            if (!refused.empty())
                return Refuse(refused);
            if (command.empty())
                return SyntaxError("syntax error: unexpected '|'");
            endCommand();
            continue;
        }
        if (c == '|' || c == ';' || c == '&' || c == '<' || c == '>' || c == '(' || c == ')' || c == '\n')
            return Refuse(std::string("operator '") + (c == '\n' ? std::string("\\n") : std::string(1, c)) +
                          "'");
        if (c == '=' && !equals)
        {
            equals = true;
            // NAME=value or NAME+=value, the name all unquoted.
            const std::string name =
                !word.empty() && word.back() == '+' ? word.substr(0, word.size() - 1) : word;
            assignment = !quoted && IsName(name);
            afterEquals = word.size() + 1;
        }
        word += c;
        inWord = true;
        if (c == ':')
            afterColon = word.size();
    }
    endWord();
    if (!refused.empty())
        return Refuse(refused);
    if (command.empty() && !out.commands.empty())
        return SyntaxError("syntax error: unexpected EOF");
    if (!command.empty())
        endCommand();
    return out;
}
} // namespace PhoneShell
