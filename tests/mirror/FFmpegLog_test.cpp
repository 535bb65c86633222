// FFmpeg's messages through the program's debug output: what FFmpeg logs at its own level or
// more severe reaches the debug sink with FFmpeg's prefix, and standard error only when FFmpeg
// cannot go on (fatal or panic).
#include "mirror/media/FFmpegLog.h"

#include "mirror/media/FFmpeg.h"
#include "platform/win/DebugOutput.h"
#include "tests/support/ScratchDir.h"
#include "utility/TextConv.h"

// The C header declares its functions without a linkage guard of its own, so it is wrapped here;
// otherwise av_log would be looked up under a C++ name and fail to link.
extern "C"
{
#include <libavutil/log.h>
}
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

TEST(FFmpegLog, LinesGoToTheDebugSinkAndOnlyFatalOnesToStandardError)
{
    struct Case
    {
        const char* name;
        int level;
        bool toSink;
        bool toStderr;
    };
    // The two flags are never both true: fatal and panic messages are expected on standard error
    // instead of in the sink, not in addition to it. The debug row reaches neither, because
    // FFmpeg's default level is info.
    const Case cases[] = {
        {"a decoder's start (\"no frame!\")", AV_LOG_ERROR, true, false},
        {"a warning", AV_LOG_WARNING, true, false},
        {"an encoder's statistics", AV_LOG_INFO, true, false},
        {"below FFmpeg's level", AV_LOG_DEBUG, false, false},
        {"FFmpeg cannot go on", AV_LOG_FATAL, false, true},
        {"an assertion before an abort", AV_LOG_PANIC, false, true},
    };
    FFmpegLog::RouteToDebugOutput();
    FFmpegLog::RouteToDebugOutput(); // a second call changes nothing
    ScratchDir dir;
    // A context made for the H.264 decoder is enough for av_log to build its prefix from; the
    // codec never has to be opened.
    AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    ASSERT_NE(context, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::wstring sunk;
        std::mutex lock;
        auto old = DebugOutput::SetSink(
            [&](const std::wstring& line)
            {
                std::lock_guard<std::mutex> guard(lock);
                sunk += line;
            });
        const std::string errPath = (dir.Path() / "stderr.txt").string();
        // Anything still buffered must leave before descriptor 2 is redirected, or it would end up
        // in the capture file.
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int file = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(file, 0);
        ::dup2(file, 2);
        ::close(file);
        av_log(context, c.level, "message %d\n", 7);
        // Flushed while descriptor 2 still points at the file, so the message cannot slip out to
        // the restored stream.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        // The sink's lambda refers to this round's string and mutex, so it is taken out before
        // they go out of scope.
        DebugOutput::SetSink(old);

        std::ifstream in(errPath);
        const std::string err((std::istreambuf_iterator<char>(in)), {});
        const std::string line = WideToUtf8(sunk);
        // FFmpeg's own prefix names what logged it.
        if (c.toSink)
        {
            // Searching backwards from position 0 can only match at the very start, so the result
            // is 0 or npos.
            EXPECT_EQ(line.rfind("[h264 @ 0x", 0), 0u) << line;
        }
        EXPECT_EQ(line.find("message 7\n") != std::string::npos, c.toSink) << line;
        EXPECT_EQ(err.find("message 7\n") != std::string::npos, c.toStderr) << err;
    }
    avcodec_free_context(&context);
}
