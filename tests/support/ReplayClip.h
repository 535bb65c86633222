#pragma once
// A video stream encoded once and kept in a file, so simulated phones can send it over and over
// instead of encoding live (their encoders would otherwise compete with what is measured). The
// pictures are numbered 0..count-1 (see FrameNumberPicture.h); the file is only ever read on the
// machine that wrote it.
#include "tests/support/MediaPacket.h"
#include "tests/support/VideoGenerator.h"

#include <string>
#include <vector>

namespace TestMedia
{
struct ReplayClip
{
    int width = 0;
    int height = 0;
    int fps = 0;
    MediaPacket config;                // the parameter sets, sent first
    std::vector<MediaPacket> pictures; // one packet per picture, pts = picture number

    // Encodes `count` pictures with the generator's options; false (with `why`) when it cannot.
    static bool Encode(const VideoOptions& options, int count, ReplayClip& clip, std::string* why = nullptr);
    bool Save(const std::string& path) const;
    static bool Load(const std::string& path, ReplayClip& clip);
};
} // namespace TestMedia
