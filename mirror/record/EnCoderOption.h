#pragma once
// The choices of one recording or screenshot job.
struct EnCoderOption
{
    int crf = 17;         // quality, handed to the video encoder as "crf"
    bool audio = true;    // record sound when the container has a default audio codec
    bool hardware = true; // allow the hardware H.264 encoder
    int videoCodec = 0;   // FFmpeg codec id; 0 = the container's default
};
