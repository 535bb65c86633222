/*
 * Turns key=value arguments into a picture size, rate and duration, and opens an encoder for them.
 * ParseKeyValues lays the arguments over the defaults, ReadPicture forces the numbers into range,
 * and CreateVideo uses the result.
 */
#include "tools/fake-phone/IPhoneArgs.h"

#include "tests/support/FrameNumberPicture.h"
#include "tests/support/VideoGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace FakePhone
{
ArgValues ParseKeyValues(const char* mode, ArgValues defaults, const std::vector<std::string>& args, bool& ok)
{
    ArgValues values = std::move(defaults);
    ok = true;
    for (const auto& arg : args)
    {
        const auto eq = arg.find('=');
        // The defaults double as the list of allowed keys. Parsing goes on after a bad argument,
        // so one run reports them all.
        if (eq == std::string::npos || !values.count(arg.substr(0, eq)))
        {
            std::fprintf(stderr, "fake-phone %s: bad argument %s\n", mode, arg.c_str());
            ok = false;
            continue;
        }
        values[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
    return values;
}

// The table must hold all four keys, as at() throws on a missing one.
IPhonePicture ReadPicture(const ArgValues& values)
{
    IPhonePicture picture;
    picture.width = std::max(TestMedia::kMinPictureWidth, std::atoi(values.at("width").c_str()));
    picture.height = std::max(TestMedia::kMinPictureHeight, std::atoi(values.at("height").c_str()));
    picture.fps = std::clamp(std::atoi(values.at("fps").c_str()), 1, 240);
    picture.seconds = std::atoi(values.at("seconds").c_str());
    if (picture.seconds <= 0 || picture.seconds > 600)
        picture.seconds = 600;
    return picture;
}

std::unique_ptr<TestMedia::VideoGenerator> CreateVideo(const IPhonePicture& picture)
{
    TestMedia::VideoOptions options;
    options.width = picture.width;
    options.height = picture.height;
    options.fps = picture.fps;
    options.globalHeader = false;
    // A key frame every half second: 60 fps gives 30, and 1 fps is raised from 0 to 1.
    options.gopSize = std::max(1, picture.fps / 2);
    return TestMedia::VideoGenerator::Create(options);
}
} // namespace FakePhone
