#pragma once
// The arguments the simulated iPhones share: key=value pairs over a table of defaults, and the
// picture they stream with its length.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TestMedia
{
class VideoGenerator;
}

namespace FakePhone
{
using ArgValues = std::map<std::string, std::string>;

// The defaults with the arguments set over them; `ok` is false (and stderr says why, naming
// `mode`) when an argument is no key=value of a known key.
ArgValues ParseKeyValues(const char* mode, ArgValues defaults, const std::vector<std::string>& args,
                         bool& ok);

// The picture of "width", "height" and "fps", and "seconds" to stream (0 or out of range: the
// 10-minute cap).
struct IPhonePicture
{
    int width = 0;
    int height = 0;
    int fps = 0;
    int seconds = 0;
};
IPhonePicture ReadPicture(const ArgValues& values);
// Numbered H.264 pictures, the parameter sets inside the key frames as an iPhone sends them;
// null when no encoder opens.
std::unique_ptr<TestMedia::VideoGenerator> CreateVideo(const IPhonePicture& picture);
} // namespace FakePhone
