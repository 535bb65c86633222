#pragma once
// The last failure of one recorder object (encoder, muxer, filter, job): FFmpeg's error code,
// the place ("Class::Method") and a UTF-8 text for the user, taken from MediaErrorTable or, for
// codes the table does not cover, from av_strerror. A record holds an error when its text is
// not empty; test the text, not the code. Not locked: one owner thread writes it at a time.
#include <string>

class MCErrorInfo
{
public:
    MCErrorInfo() = default;
    MCErrorInfo(const MCErrorInfo&) = default;
    MCErrorInfo& operator=(const MCErrorInfo&) = default;

    // Stores the code, its text and the place, replacing what was there.
    void SetError(int code, const char* where);
    bool HasError() const { return !text.empty(); }

    int code = 0;      // FFmpeg error code (negative); 0 when nothing was recorded
    std::string where; // e.g. "MCMuxerBase::WriteHead"
    std::string text;  // UTF-8
};
