#include "tools/fake-adb/PhoneShell.h"

#include <cctype>

namespace PhoneShell
{
namespace
{
const char kShell[] = "/system/bin/sh: ";

bool StartsExpansion(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '{' || c == '(' || c == '@' ||
           c == '*' || c == '#' || c == '?' || c == '$' || c == '!' || c == '-';
}

Line Refuse(const std::string& what)
{
    Line line;
    line.error = kShell + what + " is not simulated\n";
    line.code = 127;
    return line;
}

Line SyntaxError(const std::string& what)
{
    Line line;
    line.error = kShell + std::string("syntax error: ") + what + "\n";
    line.code = 2;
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

Line Parse(const std::string& text)
{
    Line out;
    std::vector<std::string> command;
    std::string word;
    bool inWord = false; // a word has begun, maybe empty ("" or '')
    auto endWord = [&]
    {
        if (inWord)
            command.push_back(word);
        word.clear();
        inWord = false;
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const char c = text[i];
        if (c == ' ' || c == '\t')
        {
            endWord();
            continue;
        }
        if (c == '#' && !inWord)
            break; // a comment to the end of the line
        if (c == '~' && !inWord)
            return Refuse("expansion by '~'");
        if (c == '\\')
        {
            inWord = true;
            if (i + 1 == n)
                word += c;
            else if (text[i + 1] != '\n') // a backslash and a line end join two lines
                word += text[i + 1];
            ++i;
            continue;
        }
        if (c == '\'')
        {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string::npos)
                return SyntaxError("unterminated quoted string");
            word += text.substr(i + 1, close - i - 1);
            inWord = true;
            i = close;
            continue;
        }
        if (c == '"')
        {
            inWord = true;
            for (++i;; ++i)
            {
                if (i == n)
                    return SyntaxError("unterminated quoted string");
                const char d = text[i];
                if (d == '"')
                    break;
                if (d == '\\' && i + 1 < n && std::string("$`\"\\\n").find(text[i + 1]) != std::string::npos)
                {
                    if (text[i + 1] != '\n')
                        word += text[i + 1];
                    ++i;
                }
                else if (d == '`' || (d == '$' && i + 1 < n && StartsExpansion(text[i + 1])))
                    return Refuse(std::string("expansion by '") + d + "'");
                else
                    word += d;
            }
            continue;
        }
        if (c == '`' || (c == '$' && i + 1 < n && StartsExpansion(text[i + 1])))
            return Refuse(std::string("expansion by '") + c + "'");
        if (c == '|' && !(i + 1 < n && text[i + 1] == '|'))
        {
            endWord();
            if (command.empty())
                return SyntaxError("unexpected '|'");
            out.commands.push_back(command);
            command.clear();
            continue;
        }
        if (c == '|' || c == ';' || c == '&' || c == '<' || c == '>' || c == '(' || c == ')' || c == '\n')
            return Refuse(std::string("operator '") + (c == '\n' ? std::string("\\n") : std::string(1, c)) +
                          "'");
        word += c;
        inWord = true;
    }
    endWord();
    if (command.empty() && !out.commands.empty())
        return SyntaxError("unexpected end of file");
    if (!command.empty())
        out.commands.push_back(command);
    return out;
}
} // namespace PhoneShell
