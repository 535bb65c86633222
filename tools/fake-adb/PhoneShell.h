#pragma once
// The road of an "adb shell" command to the phone: adb joins its arguments with blanks, unescaped,
// and the phone's sh splits that line again by its own rules. So an argument reaches the phone
// whole only when it is quoted for sh; a blank, backslash or quote of its own is read by sh.
#include <string>
#include <vector>

namespace PhoneShell
{
struct Line
{
    // The words of each command of a pipeline, in order.
    std::vector<std::vector<std::string>> commands;
    // What the phone prints when it does not run the line (empty: it runs), and the exit status.
    std::string error;
    int code = 0;
};

// The arguments after "shell", joined as adb joins them.
std::string Join(const std::vector<std::string>& args);

// Splits a line as sh does: blanks between words; single quotes keep everything; double quotes
// keep all but a backslash before $ ` " \ or a line end; a backslash outside quotes keeps the next
// character; '#' at the start of a word begins a comment; an unquoted '|' separates the commands
// of a pipeline. What sh would run beyond that (an expansion, a command substitution, a list, a
// redirection) is no part of the simulation and is refused, so a command that leans on it fails
// loudly here instead of doing something else on a phone. Globs are left as they stand: a
// pattern that matches no file stays itself in sh too.
Line Parse(const std::string& line);
} // namespace PhoneShell
