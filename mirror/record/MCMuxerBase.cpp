/*
 * Writes encoded streams into one container file. The calls go in order: InitOutputFmt, AddStream
 * for each track, WriteHead, WritePacket, and WriteTrailer, which frees the format context on
 * success. The file is created in WriteHead through NewFileIo, and its descriptor is kept so that
 * a muxer opening its output by name gets that same file. WritePacket and WriteTrailer share a
 * lock, so several threads can write, and a packet that comes after a successful trailer gets
 * EINVAL instead of a freed context. The set-up methods take no lock and must be finished first.
 */
#include "mirror/record/MCMuxerBase.h"

#include "mirror/record/NewFileIo.h"

#include <cstring>

static_assert(AV_DISPOSITION_ATTACHED_PIC == 0x400 && AV_CODEC_PROP_TEXT_SUB == (1 << 17));

namespace
{
// The whole muxer name has to match; a null anywhere on the way gives false.
bool Is(const AVFormatContext* format, const char* name)
{
    return format && format->oformat && format->oformat->name && std::strcmp(format->oformat->name, name) == 0;
}

// Gives the codec id of the first row with this key, or 0, which callers take as no entry.
template <size_t N>
int Lookup(const ContainerCodecRow (&table)[N], const char* key)
{
    for (const ContainerCodecRow& row : table)
        if (std::strcmp(row.key, key) == 0)
            return row.codecId;
    return 0;
}
} // namespace

bool IsTextSubtitleCodec(int codecId)
{
    // An id FFmpeg does not know has no descriptor and counts as not text.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    return descriptor && (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
}

MCMuxerBase::MCMuxerBase() = default;

MCMuxerBase::~MCMuxerBase()
{
    // An unfinished file is closed as it is, without a trailer.
    if (m_format)
    {
        // avformat_free_context does not close pb, so the file has to be closed first.
        NewFileIo::Close(&m_format->pb);
        avformat_free_context(m_format);
    }
}

int MCMuxerBase::InitOutputFmt(const char* utf8Path, const char* formatName)
{
    if (!utf8Path)
    {
        m_error.SetError(AVERROR(EINVAL), "MCMuxerBase::InitOutputFmt");
        return AVERROR(EINVAL);
    }
    AVFormatContext* format = nullptr;
    // With a null formatName FFmpeg guesses the container from the path's extension. The new
    // context is made before the old one is dropped, so a failed call leaves the current output as
    // it was.
    const int result = avformat_alloc_output_context2(&format, nullptr, formatName, utf8Path);
    if (result < 0 || !format)
    {
        const int code = result < 0 ? result : AVERROR(ENOMEM);
        m_error.SetError(code, "MCMuxerBase::InitOutputFmt");
        return code;
    }
    if (m_format)
    {
        NewFileIo::Close(&m_format->pb);
        avformat_free_context(m_format);
    }
    m_format = format;
    m_fd = -1;
    m_path = utf8Path;
    return 0;
}

// Returns the stream index or a negative code. The container's rules may change the rate, channels
// or time base, and the results are written back through both arguments, so the caller must go on
// with those values. The muxer may still choose another time base in WriteHead.
int MCMuxerBase::AddStream(AVCodecParameters* params, AVRational* timeBase)
{
    int result = 0;
    if (!m_format || !params || !timeBase)
    {
        result = AVERROR(EINVAL);
    }
    else if (AVStream* stream = avformat_new_stream(m_format, avcodec_find_encoder(params->codec_id)); !stream)
    {
        result = AVERROR(ENOMEM);
    }
    else
    {
        // The container picks its own tag for the codec.
        const unsigned tag = stream->codecpar->codec_tag;
        result = avcodec_parameters_copy(stream->codecpar, params);
        stream->codecpar->codec_tag = tag;
        stream->time_base = *timeBase;
        if (result >= 0)
        {
            if (params->codec_type == AVMEDIA_TYPE_VIDEO)
                AdjustVideoStream(stream);
            else if (params->codec_type == AVMEDIA_TYPE_AUDIO)
                AdjustAudioStream(stream);
            *timeBase = stream->time_base;
            result = avcodec_parameters_copy(params, stream->codecpar);
            if (result >= 0)
                result = stream->index;
        }
    }
    if (result < 0)
        m_error.SetError(result, "MCMuxerBase::AddStream");
    return result;
}

// av_interleaved_write_frame holds packets back to order the streams by dts, and it takes over the
// packet's reference even when it fails. The lock is needed because the format context is shared
// by all streams; it also covers the write to m_error.
int MCMuxerBase::WritePacket(AVPacket* packet)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    const int result = m_format && packet ? av_interleaved_write_frame(m_format, packet) : AVERROR(EINVAL);
    if (result != 0)
        m_error.SetError(result, "MCMuxerBase::WritePacket");
    return result;
}

int MCMuxerBase::WriteHead(AVDictionary* options)
{
    static const char* const kWhere = "MCMuxerBase::WriteHead";
    if (!m_format)
    {
        m_error.SetError(AVERROR(EINVAL), kWhere);
        return AVERROR(EINVAL);
    }
    AVDictionary* settings = nullptr;
    // Works on a copy, so the caller's dictionary keeps its entries.
    av_dict_copy(&settings, options, 0);
    // Selects ID3v2.3 tags.
    if (Is(m_format, "mp3"))
        av_dict_set(&settings, "id3v2_version", "3", 0);
    if (Is(m_format, "image2") || Is(m_format, "image2pipe"))
        av_dict_set(&settings, "update", "1", 0); // one picture file, rewritten in place
    int result = 0;
    // Opened for every format, the image ones too: an unwritable folder or a name already taken
    // fails here, at set-up.
    if (!m_format->pb)
    {
        result = NewFileIo::Create(m_path, &m_fd);
        if (result >= 0)
            result = NewFileIo::Open(m_fd, &m_format->pb);
        if (result < 0)
            m_fd = -1;
    }
    if (result >= 0 && m_fd >= 0)
    {
        // The image muxer opens its picture file by name: hand it the file created here.
        m_format->opaque = this;
        // These hooks find the object through opaque, so it must stay at the same address while
        // the format context lives. They are set for each format, not just for the image ones.
        m_format->io_open = &MCMuxerBase::OpenOwnFile;
        m_format->io_close2 = &MCMuxerBase::CloseOwnFile;
    }
    if (result >= 0)
        result = avformat_write_header(m_format, &settings);
    av_dict_free(&settings);
    if (result > 0)
        result = 0; // the streams were set up here rather than earlier: success all the same
    if (result != 0)
        m_error.SetError(result, kWhere);
    return result;
}

int MCMuxerBase::OpenOwnFile(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                             AVDictionary** options)
{
    // Matches the exact path given to InitOutputFmt and requires write access, then works on the
    // descriptor already held rather than on the name, so the file written is the one WriteHead
    // created.
    auto* self = static_cast<MCMuxerBase*>(format->opaque);
    if (url && self->m_fd >= 0 && self->m_path == url && (flags & AVIO_FLAG_WRITE))
        return NewFileIo::Reopen(self->m_fd, pb);
    // Anything else is no file of this recording: refuse rather than create it by name.
    (void)options;
    return AVERROR(EPERM);
}

int MCMuxerBase::CloseOwnFile(AVFormatContext*, AVIOContext* pb)
{
    return NewFileIo::Close(&pb);
}

// Once the trailer is written the context is freed, so another call returns EINVAL. If writing the
// trailer fails, the context stays and the destructor closes the file.
int MCMuxerBase::WriteTrailer()
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    int result = AVERROR(EINVAL);
    if (m_format)
    {
        if (m_format->pb)
            avio_flush(m_format->pb);
        result = av_write_trailer(m_format);
        if (result == 0)
        {
            // An error on closing is reported too, although the context is already gone by then.
            result = NewFileIo::Close(&m_format->pb);
            avformat_free_context(m_format);
            m_format = nullptr;
            m_fd = -1;
        }
    }
    if (result != 0)
        m_error.SetError(result, "MCMuxerBase::WriteTrailer");
    return result;
}

// Starts from the muxer's own defaults and lets the container tables override them. The table key
// is the muxer's complete extension list, commas included, not a single extension. 0 means no
// codec for that kind, and null arguments are skipped.
void MCMuxerBase::GetDefaultCodecs(int* video, int* audio, int* textSubtitle, int* bitmapSubtitle) const
{
    int v = 0, a = 0, text = 0, bitmap = 0;
    const AVOutputFormat* format = m_format ? m_format->oformat : nullptr;
    if (format)
    {
        if (format->video_codec != AV_CODEC_ID_NONE)
            v = format->video_codec;
        if (format->audio_codec != AV_CODEC_ID_NONE)
            a = format->audio_codec;
        // A muxer names one default subtitle codec; it goes to the text or the bitmap result by
        // its kind, and the other stays 0 unless a table fills it.
        if (format->subtitle_codec != AV_CODEC_ID_NONE)
            (IsTextSubtitleCodec(format->subtitle_codec) ? text : bitmap) = format->subtitle_codec;
        if (format->extensions)
        {
            if (int id = Lookup(ContainerVideoCodecs, format->extensions))
                v = id;
            if (int id = Lookup(ContainerTextSubtitleCodecs, format->extensions))
                text = id;
            if (int id = Lookup(ContainerBitmapSubtitleCodecs, format->extensions))
                bitmap = id;
            if (int id = Lookup(ContainerAudioCodecs, format->extensions))
                a = id;
        }
    }
    if (video)
        *video = v;
    if (audio)
        *audio = a;
    if (textSubtitle)
        *textSubtitle = text;
    if (bitmapSubtitle)
        *bitmapSubtitle = bitmap;
}

void MCMuxerBase::AdjustVideoStream(AVStream* stream)
{
    if (Is(m_format, "mxf"))
    {
        const AVRational tb = stream->time_base;
        // Whole pictures a second, with a zero numerator caught before the division. MXF then gets
        // 30 or 60: 1/25 becomes 1/30, 1001/30000 gives 29 and becomes 1/30, and 1/50 becomes
        // 1/60.
        int rate = tb.num == 0 ? 0 : tb.den / tb.num;
        rate = rate <= 30 ? 30 : 60;
        stream->time_base = AVRational{1, rate};
    }
    else if (Is(m_format, "mp3"))
    {
        // A video stream in an MP3 file is its cover picture.
        stream->disposition |= AV_DISPOSITION_ATTACHED_PIC;
    }
}

void MCMuxerBase::AdjustAudioStream(AVStream* stream)
{
    AVCodecParameters* par = stream->codecpar;
    if (Is(m_format, "flv") || Is(m_format, "swf"))
    {
        // FLV and SWF keep these three rates; any other, such as 48000, becomes 44100. More than
        // two channels are reduced to stereo.
        if (par->sample_rate != 11025 && par->sample_rate != 22050 && par->sample_rate != 44100)
            par->sample_rate = 44100;
        if (par->ch_layout.nb_channels > 2)
        {
            av_channel_layout_uninit(&par->ch_layout);
            av_channel_layout_default(&par->ch_layout, 2);
        }
    }
    else if (Is(m_format, "mxf"))
    {
        // FFmpeg's MXF muxer takes sound at 48 kHz.
        par->sample_rate = 48000;
    }
    else if (Is(m_format, "wtv"))
    {
        // Lower rates are raised, higher ones such as 48000 stay.
        if (par->sample_rate < 44100)
            par->sample_rate = 44100;
    }
    else if (m_format->oformat->video_codec == AV_CODEC_ID_MPEG1VIDEO)
    {
        // Reached for containers whose default video codec is MPEG-1 and that no branch above has
        // named: rate and bit rate are fixed whatever was asked for.
        par->sample_rate = 48000;
        par->bit_rate = 128000;
    }
}
