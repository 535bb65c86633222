#pragma once
// The road of an "adb shell" command to the phone: adb joins its arguments with blanks, unescaped,
// and the phone's sh (mksh) splits that line again by its own rules. So an argument reaches the
// phone whole only when it is quoted for sh; a blank, backslash or quote of its own is read by sh.
#include <cstddef>
#include <string>
#include <vector>

namespace PhoneShell
{
struct Line
{
    // The words of each command of a pipeline, in order.
    std::vector<std::vector<std::string>> commands;
    // How many leading words of each command are assignments (NAME=value with the name unquoted):
    // the command's name is the word after them. A quoted "NAME=value" is a command's name.
    std::vector<std::size_t> assignments;
    // What the phone prints when it does not run the line (empty: it runs), and the exit status.
    std::string error;
    int code = 0;
};

// The arguments after "shell", joined as adb joins them.
std::string Join(const std::vector<std::string>& args);

// Splits a line as the phone's sh does: a backslash and a line end after it are removed first, but
// in single quotes or a comment; then blanks between words; single quotes keep everything; double
// quotes keep all but a backslash before $ ` " \; a backslash outside quotes keeps the next
// character (a last one is dropped); '#' at the start of a word begins a comment to the line's
// end; an unquoted '|' separates the commands of a pipeline. What sh would run beyond that is no part
// of the simulation and is refused, so a command that leans on it fails loudly here instead of
// doing something else on a phone: an expansion ($, `, $'...', ~ at a word's start, after its
// first '=' or after a ':' of an assignment, a brace list, a file-name pattern, which sh matches
// against the phone's files), a list, a redirection, a reserved word or an array element
// ("name[") in a command's place.
// A quote left open and a pipeline without a command are syntax errors, as on the phone.
Line Parse(const std::string& line);
} // namespace PhoneShell
