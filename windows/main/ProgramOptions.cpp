/*
 * Turns the command line into one Action and builds the texts for it. Parse returns at the first
 * argument, so later ones are not looked at, and with none it answers Run. Printing is left to the
 * caller.
 */
#include "windows/main/ProgramOptions.h"

#include "ui/parts/SPartBottom.h"
#include "utility/TextConv.h"

ProgramOptions::Action ProgramOptions::Parse(int argc, const char* const* argv, std::string& error)
{
    error.clear();
    // The first of them decides, as `--help --bogus` still only asks for the help.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--help" || arg == "-h")
            return Action::Help;
        if (arg == "--version" || arg == "-V")
            return Action::Version;
        // rfind with position 0 matches only at the start: "--bogus" is an unknown option, while
        // "file" or an empty argument is an unexpected one.
        error = arg.rfind('-', 0) == 0 ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'";
        return Action::Refused;
    }
    return Action::Run;
}

std::string ProgramOptions::Usage(const std::string& programName)
{
    return "Usage: " + programName +
           " [--help | --version]\n"
           "Shows the screens of phones live on this computer; started without options it opens\n"
           "its main window.\n"
           "  -h, --help     print this help and exit\n"
           "  -V, --version  print the version and exit\n";
}

std::string ProgramOptions::Version()
{
    return "VNScreenMirroring " + WideToUtf8(SPartBottom::kVersion) + "\n";
}
