#pragma once
// The capture server of the simulated phone: its arguments, its connections and streams.
#include <string>
#include <vector>

namespace FakePhone
{
struct ServerOptions
{
    std::string scid; // 8 hex digits; the socket is "scrcpy_<scid>", or "scrcpy" for -1
    std::string logLevel = "info";
    int maxSize = 0;  // 0: the screen's own size
    float maxFps = 0; // 0: the phone's rate
    std::string videoCodec = "h264";
    std::string audioCodec = "opus";
    int videoBitRate = 8000000;
    bool clipboardAutosync = true; // the phone sends its clipboard when it changes, unasked
    bool video = true;
    bool audio = true;
    bool control = true;
    bool tunnelForward = false; // the phone listens and the PC connects
    bool sendDeviceMeta = true;
    bool sendCodecMeta = true;
    bool sendFrameMeta = true;
    bool sendDummyByte = true;
};

// Arguments as the server takes them: the version first (it must be "2.7"), then key=value
// pairs. An unknown key is ignored with a warning line; a pair without "=", or a value the
// server refuses (a number, crop, size, aspect ratio, codec option list, name or source it
// cannot read) is an error with the server's own message. Booleans are "true" in any case,
// anything else false.
bool ParseServerArgs(const std::vector<std::string>& args, ServerOptions& options, std::string& error);

// The encoded picture size for a screen: the larger side cut to max_size, the smaller side
// scaled with it and rounded to the nearest multiple of 8.
void VideoSizeFor(int screenWidth, int screenHeight, int maxSize, int& width, int& height);

// Connects, streams until the PC goes away or the phone is unplugged; the exit code.
int RunServer(const ServerOptions& options, const std::string& serial);
} // namespace FakePhone
