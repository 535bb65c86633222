/*
 * Runs the ffprobe program through a shell pipe and turns its compact output into maps from field
 * name to text. RunFfprobe quotes the path, gathers the output and passes each stream or format
 * line to Fields. Find and Count then search the report's streams by codec_type.
 */
#include "tests/support/Ffprobe.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vnsm_test
{
namespace
{
std::map<std::string, std::string> Fields(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::stringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|'))
    {
        // Only the first '=' separates, so a value may hold more of them; a part without one is
        // dropped.
        const auto equals = part.find('=');
        if (equals != std::string::npos)
            fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    return fields;
}

std::string Quote(const std::string& text)
{
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and reopens it: a'b becomes 'a'\''b'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
} // namespace

// The pointer leads into streams, so it is good only while the report lives and streams is not
// changed.
const std::map<std::string, std::string>* FfprobeReport::Find(const std::string& type) const
{
    for (const auto& stream : streams)
        if (stream.count("codec_type") && stream.at("codec_type") == type)
            return &stream;
    return nullptr;
}

int FfprobeReport::Count(const std::string& type) const
{
    int count = 0;
    for (const auto& stream : streams)
        count += stream.count("codec_type") && stream.at("codec_type") == type ? 1 : 0;
    return count;
}

FfprobeReport RunFfprobe(const std::string& path)
{
    FfprobeReport report;
    const std::string command = "ffprobe -v error -show_entries "
                                "format=duration:stream=codec_name,codec_type,r_frame_rate,sample_rate,channels,"
                                "width,height -of compact " +
                                Quote(path) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return report;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // The exit status comes with closing, after all output is read. Lines are parsed even when it
    // is not zero.
    report.ok = ::pclose(pipe) == 0;
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        // Both prefixes are seven characters long, hence substr(7).
        if (line.rfind("stream|", 0) == 0)
            report.streams.push_back(Fields(line.substr(7)));
        else if (line.rfind("format|", 0) == 0)
        {
            const auto fields = Fields(line.substr(7));
            if (fields.count("duration"))
                report.duration = std::atof(fields.at("duration").c_str());
        }
    }
    return report;
}
} // namespace vnsm_test
