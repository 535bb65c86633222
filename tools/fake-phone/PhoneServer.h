#pragma once
// The capture server of the simulated phone: its arguments, its three connections and streams.
#include <string>
#include <vector>

namespace FakePhone
{
struct ServerOptions
{
    std::string scid; // hex; the socket is "scrcpy_<scid>", or "scrcpy" without one
    int maxSize = 0;  // 0: the screen's own size
    int maxFps = 0;   // 0: the phone's rate
    std::string videoCodec = "h264";
    bool audio = true;
    std::string audioCodec = "opus";
    bool control = true;
};

// Arguments as the server takes them: the version first (it must be "2.7"), then key=value
// pairs. An unknown key is ignored with a warning line; a pair without "=" or a bad value is an
// error.
bool ParseServerArgs(const std::vector<std::string>& args, ServerOptions& options, std::string& error);

// Connects, streams until the PC goes away or the phone is unplugged; the exit code.
int RunServer(const ServerOptions& options, const std::string& serial);
} // namespace FakePhone
