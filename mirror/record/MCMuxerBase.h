#pragma once
// Writes one recording or screenshot file through libavformat: InitOutputFmt (format guessed
// from the path's extension), one AddStream per opened encoder (returns the stream index and
// writes the stream's time base back: rescale packets from it), WriteHead, WritePacket from
// any thread (serialised by a lock), WriteTrailer (completes the file and frees the context).
// Destroying a muxer without a trailer closes its file as it is. Failures are recorded in
// GetErrorInfo with the operation as place ("MCMuxerBase::<op>").
// Also the container tables: which formats may use hardware H.264 and default codecs by
// extension list.
#include "mirror/record/MCErrorInfo.h"

#include <mutex>
#include <string>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct ContainerCodecRow
{
    const char* key;
    int codecId;
};

// Compared with the output format's name.
inline constexpr ContainerCodecRow HwVideoContainers[] = {
    {"mp4", AV_CODEC_ID_H264}, {"avi", AV_CODEC_ID_H264},   {"flv", AV_CODEC_ID_H264},
    {"asf,wmv,wma", AV_CODEC_ID_MPEG4}, {"gif", AV_CODEC_ID_GIF},
};
// The rest are compared, as a whole, with the output format's extension list.
inline constexpr ContainerCodecRow ContainerVideoCodecs[] = {
    {"avi", AV_CODEC_ID_H264},   {"flv", AV_CODEC_ID_H264},          {"wtv", AV_CODEC_ID_H264},
    {"rm,ra", AV_CODEC_ID_RV20}, {"webm", AV_CODEC_ID_VP8},          {"asf,wmv,wma", AV_CODEC_ID_MPEG4},
    {"ts,m2t,m2ts,mts", AV_CODEC_ID_H264},
};
inline constexpr ContainerCodecRow ContainerAudioCodecs[] = {{"mkv", AV_CODEC_ID_AAC}};
inline constexpr ContainerCodecRow ContainerBitmapSubtitleCodecs[] = {
    {"mp4", AV_CODEC_ID_DVD_SUBTITLE}, {"mkv", AV_CODEC_ID_DVD_SUBTITLE}};
inline constexpr ContainerCodecRow ContainerTextSubtitleCodecs[] = {
    {"mp4", AV_CODEC_ID_MOV_TEXT}, {"mkv", AV_CODEC_ID_ASS},      {"mov", AV_CODEC_ID_MOV_TEXT},
    {"webm", AV_CODEC_ID_WEBVTT},  {"3gp", AV_CODEC_ID_MOV_TEXT},
};

static_assert(AV_CODEC_ID_MPEG1VIDEO == 1 && AV_CODEC_ID_MPEG2VIDEO == 2 && AV_CODEC_ID_MJPEG == 7);
static_assert(AV_CODEC_ID_RV20 == 6 && AV_CODEC_ID_MPEG4 == 12 && AV_CODEC_ID_FLV1 == 21);
static_assert(AV_CODEC_ID_H264 == 27 && AV_CODEC_ID_GIF == 97 && AV_CODEC_ID_VP8 == 139);
static_assert(AV_CODEC_ID_AAC == 0x15002 && AV_CODEC_ID_DVD_SUBTITLE == 0x17000);
// ASS and WebVTT were renumbered in FFmpeg 5 (0x1780D and 0x17809 before); the names hold.
static_assert(AV_CODEC_ID_MOV_TEXT == 0x17005 && AV_CODEC_ID_ASS == 0x17016 && AV_CODEC_ID_WEBVTT == 0x17012);

// The codec's descriptor marks it as a text subtitle.
bool IsTextSubtitleCodec(int codecId);

class MCMuxerBase
{
public:
    MCMuxerBase();
    virtual ~MCMuxerBase();
    MCMuxerBase(const MCMuxerBase&) = delete;
    MCMuxerBase& operator=(const MCMuxerBase&) = delete;

    // `formatName` null: guessed from the path. 0 or a negative FFmpeg code.
    virtual int InitOutputFmt(const char* utf8Path, const char* formatName);
    // The new stream's index, or a negative code. Both arguments are in and out: the stream's
    // (possibly adjusted) parameters and time base come back.
    virtual int AddStream(AVCodecParameters* params, AVRational* timeBase);
    // Thread-safe.
    virtual int WritePacket(AVPacket* packet);
    // `options` (may be null) is not changed.
    virtual int WriteHead(AVDictionary* options);
    virtual int WriteTrailer();

    // Codec ids (0: none) the output format and the container tables suggest.
    void GetDefaultCodecs(int* video, int* audio, int* textSubtitle, int* bitmapSubtitle) const;

    // Null before InitOutputFmt and after a successful WriteTrailer.
    AVFormatContext* GetFormatContext() const { return m_format; }
    const std::string& GetPath() const { return m_path; }
    // Read only while no packet is being written (the workers have ended).
    const MCErrorInfo& GetErrorInfo() const { return m_error; }

protected:
    void AdjustVideoStream(AVStream* stream);
    void AdjustAudioStream(AVStream* stream);

    static int OpenOwnFile(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                           AVDictionary** options);
    static int CloseOwnFile(AVFormatContext* format, AVIOContext* pb);

    MCErrorInfo m_error;
    AVFormatContext* m_format = nullptr;
    int m_fd = -1; // the output file, owned by the format's I/O context
    std::string m_path;
    std::mutex m_writeLock;
};
