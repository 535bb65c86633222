#pragma once
// What the ffprobe program says about a file: its streams' and format's fields as text.
#include <map>
#include <string>
#include <vector>

namespace vnsm_test
{
struct FfprobeReport
{
    bool ok = false;
    std::vector<std::map<std::string, std::string>> streams; // codec_name, codec_type, r_frame_rate, ...
    double duration = 0;                                       // the format's, seconds
    const std::map<std::string, std::string>* Find(const std::string& type) const;
    int Count(const std::string& type) const;
};
FfprobeReport RunFfprobe(const std::string& path);
} // namespace vnsm_test
