/*
 * Writes real recordings and screenshots into a scratch folder with the encoder and muxer classes,
 * then reads them back through libavformat to compare container, codecs, size and packet counts.
 * FileJob holds the whole path: Setup chooses the format, opens the encoders, adds their streams
 * and writes the header, Encode feeds pictures and silence through, and the test itself ends the
 * file with WriteTrailer. Packets go straight to the file or into lists that the test must write
 * and free. Other tests drive the muxer alone for its format choice, default codecs, limits and
 * errors.
 */
#include "mirror/record/MCEnCoderBase.h"
#include "mirror/record/MCMuxerBase.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C"
{
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace
{
// Owns one frame that is reused from picture to picture; av_frame_unref drops the old buffers in
// between.
struct Frame
{
    AVFrame* f = av_frame_alloc();
    ~Frame() { av_frame_free(&f); }
};

struct Params
{
    AVCodecParameters* p = avcodec_parameters_alloc();
    ~Params() { avcodec_parameters_free(&p); }
};

std::vector<uint8_t> FileBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty vector, which equals no encoded picture.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A decoded phone picture: limited-range YUV 4:2:0, as Android's decoders give it.
void PhonePicture(AVFrame* f, int w, int h, int number)
{
    // Unref also resets the fields, so format and size are set again before av_frame_get_buffer,
    // which works out the planes from them.
    av_frame_unref(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    // ASSERT macros need a void function and leave only this helper on failure, so nothing is
    // returned to the caller.
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    ASSERT_TRUE(TestMedia::DrawNumberedPicture(f, number));
}

// The picture in the encoder's own format (the job's filter does this in the program).
bool ConvertInto(const AVFrame* src, AVFrame* dst, const AVCodecContext* ctx)
{
    av_frame_unref(dst);
    dst->format = ctx->pix_fmt;
    dst->width = ctx->width;
    dst->height = ctx->height;
    if (av_frame_get_buffer(dst, 0) < 0)
        return false;
    // Encode draws at the encoder's own size, so in practice this changes only the pixel format.
    // The context is built and freed for each picture.
    SwsContext* sws = sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format), ctx->width,
                                     ctx->height, ctx->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return false;
    sws_scale(sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
    sws_freeContext(sws);
    return true;
}

// One recording or screenshot written with the recorder's classes alone, as the job does it.
class FileJob
{
public:
    // `videoCodec` 0: the format's own default, as for recordings; screenshots name theirs.
    int Setup(const std::string& path, int videoCodec = 0, int w = 160, int h = 96)
    {
        // Must come first: the format context made here tells the default codecs and whether the
        // container wants global headers.
        int r = muxer.InitOutputFmt(path.c_str(), nullptr);
        if (r < 0)
            return r;
        const AVOutputFormat* format = muxer.GetFormatContext()->oformat;
        Params vp;
        vp.p->codec_type = AVMEDIA_TYPE_VIDEO;
        // This is FFmpeg's default, not the answer of GetDefaultCodecs: an avi gets MPEG-4 here,
        // while the muxer's table names H.264.
        vp.p->codec_id = videoCodec ? static_cast<AVCodecID>(videoCodec) : format->video_codec;
        vp.p->width = w;
        vp.p->height = h;
        vp.p->format = AV_PIX_FMT_YUV420P;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "crf", "17", 0);
        // Such containers keep the codec headers once in the file header and not in the key
        // frames. The encoder must know this before it opens, so it goes in as an option.
        if (format->flags & AVFMT_GLOBALHEADER)
            av_dict_set(&options, "flags", "+global_header", AV_DICT_APPEND);
        video = std::make_unique<MCEnCoderBase>();
        r = video->InitEnCoder(vp.p, 1, 30, &options, nullptr);
        // Freed before the result is looked at, so the failure path does not leak what InitEnCoder
        // left in the dictionary.
        av_dict_free(&options);
        if (r < 0)
            return r;
        // Without sound, as for gif and picture files, `audio` stays null; Encode later takes that
        // as the sign to stop after the pictures.
        if (format->audio_codec != AV_CODEC_ID_NONE)
        {
            Params ap;
            ap.p->codec_type = AVMEDIA_TYPE_AUDIO;
            ap.p->codec_id = format->audio_codec;
            ap.p->format = AV_SAMPLE_FMT_FLT;
            ap.p->sample_rate = 44100;
            av_channel_layout_default(&ap.p->ch_layout, 2);
            ap.p->bit_rate = 256000;
            audio = std::make_unique<MCEnCoderBase>();
            r = audio->InitEnCoder(ap.p, 1, 44100, nullptr, nullptr);
            if (r < 0)
                return r;
        }
        // The result is a stream index, so 0 is a success and only negative values are errors.
        if ((r = AddStream(video.get(), videoIndex, videoTb)) < 0)
            return r;
        if (audio && (r = AddStream(audio.get(), audioIndex, audioTb)) < 0)
            return r;
        // The header comes last because it describes the streams, so all of them must have been
        // added.
        return muxer.WriteHead(nullptr);
    }

    // Encodes pictures and one second's worth of silence per 30 pictures; packets go to `out`
    // when given, else straight into the file.
    int Encode(int pictures, std::vector<AVPacket*>* videoOut = nullptr, std::vector<AVPacket*>* audioOut = nullptr)
    {
        Frame picture, converted;
        for (int i = 0; i < pictures; ++i)
        {
            PhonePicture(picture.f, video->GetCodecContext()->width, video->GetCodecContext()->height, i);
            if (!ConvertInto(picture.f, converted.f, video->GetCodecContext()))
                return AVERROR(ENOMEM);
            // Set after converting, because ConvertInto unrefs the frame and so clears its
            // timestamp. It counts pictures, which fits the 1 and 30 given to InitEnCoder.
            converted.f->pts = i;
            if (int r = Send(video.get(), converted.f, videoIndex, videoTb, videoOut); r < 0)
                return r;
        }
        // A null frame flushes the encoder, which may still hold delayed pictures. It takes no new
        // frames afterwards, so Encode runs once per job.
        if (int r = Send(video.get(), nullptr, videoIndex, videoTb, videoOut); r < 0)
            return r;
        if (!audio)
            return 0;
        const AVCodecContext* ctx = audio->GetCodecContext();
        // A frame size of 0 means the codec accepts any number of samples, so a common size is
        // used.
        const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
        // Widened before multiplying. 15 pictures at 44100 Hz give 15 * 44100 / 30 = 22050
        // samples. With frames of 1152 the loop runs 20 times and sends 23040, as the last frame
        // is sent whole.
        const int64_t samples = static_cast<int64_t>(pictures) * ctx->sample_rate / 30;
        Frame sound;
        for (int64_t at = 0; at < samples; at += frameSize)
        {
            av_frame_unref(sound.f);
            sound.f->format = ctx->sample_fmt;
            sound.f->sample_rate = ctx->sample_rate;
            sound.f->nb_samples = frameSize;
            // The unref above cleared the layout too, so it is copied again for each frame, before
            // the buffer is sized from it.
            av_channel_layout_copy(&sound.f->ch_layout, &ctx->ch_layout);
            if (av_frame_get_buffer(sound.f, 0) < 0)
                return AVERROR(ENOMEM);
            av_samples_set_silence(sound.f->extended_data, 0, frameSize, ctx->ch_layout.nb_channels, ctx->sample_fmt);
            // Sound timestamps count samples, in step with the 1 and 44100 given to InitEnCoder.
            sound.f->pts = at;
            if (int r = Send(audio.get(), sound.f, audioIndex, audioTb, audioOut); r < 0)
                return r;
        }
        return Send(audio.get(), nullptr, audioIndex, audioTb, audioOut);
    }

    MCMuxerBase muxer;
    std::unique_ptr<MCEnCoderBase> video, audio;
    int videoIndex = -1, audioIndex = -1;
    AVRational videoTb{}, audioTb{};

private:
    int AddStream(MCEnCoderBase* encoder, int& index, AVRational& tb)
    {
        // The parameters come from the opened encoder and not from those asked for, so the stream
        // gets the pixel or sample format really used and the codec's extradata. Call it only
        // after InitEnCoder has succeeded.
        Params p;
        avcodec_parameters_from_context(p.p, encoder->GetCodecContext());
        // `tb` starts as the encoder's time base and is handed to the muxer by address; Send later
        // rescales packets into the value it holds then.
        tb = encoder->GetCodecContext()->time_base;
        index = muxer.AddStream(p.p, &tb);
        return index;
    }

    // Sends one frame, or null to flush, then takes every packet that is ready. One frame may
    // yield none or several.
    int Send(MCEnCoderBase* encoder, AVFrame* frame, int index, AVRational tb, std::vector<AVPacket*>* out)
    {
        int r = encoder->SendFrame(frame);
        // End of stream is let through so that the loop below still runs and decides the result.
        if (r < 0 && r != AVERROR_EOF)
            return r;
        AVPacket* packet = av_packet_alloc();
        while ((r = encoder->EnCodeFrame(packet)) == 0)
        {
            // Done before the packet is cloned, so packets in a list already carry the stream's
            // time base and index and can be written as they are.
            av_packet_rescale_ts(packet, encoder->GetCodecContext()->time_base, tb);
            packet->stream_index = index;
            if (out)
            {
                // The clone is a packet of its own that belongs to the list; the test frees it.
                // `packet` is reused for the next round.
                out->push_back(av_packet_clone(packet));
            }
            else if ((r = muxer.WritePacket(packet)) < 0)
            {
                break;
            }
        }
        av_packet_free(&packet);
        // Wanting more input and being fully drained are the two normal ends of the loop. A write
        // error leaves the loop with its own code and is returned unchanged.
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
    }
};

struct Probe
{
    std::string format;
    std::vector<AVCodecID> codecs;
    std::vector<int> packets; // per stream
    int width = 0, height = 0;
};

// The written file as libavformat reads it back; the format name empty when it cannot.
Probe ProbeFile(const std::string& path)
{
    Probe probe;
    AVFormatContext* in = nullptr;
    AVDictionary* options = nullptr;
    // The image demuxer can read a path as a sequence pattern; "none" makes it take the name
    // literally. Other demuxers do not use the option, so it stays in the dictionary, which is
    // freed either way.
    av_dict_set(&options, "pattern_type", "none", 0);
    const int r = avformat_open_input(&in, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    // avformat_open_input frees the context itself on failure, so there is nothing to close here.
    if (r < 0)
        return probe;
    if (avformat_find_stream_info(in, nullptr) >= 0)
    {
        probe.format = in->iformat->name;
        for (unsigned i = 0; i < in->nb_streams; ++i)
        {
            const AVCodecParameters* par = in->streams[i]->codecpar;
            probe.codecs.push_back(par->codec_id);
            if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            {
                probe.width = par->width;
                probe.height = par->height;
            }
        }
        // Sized once the streams are known, since the loop indexes it by stream_index.
        probe.packets.assign(in->nb_streams, 0);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(in, packet) >= 0)
        {
            ++probe.packets[packet->stream_index];
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&in);
    return probe;
}

// One fixture for two suites: the aliases below let gtest report the muxer tests and the
// whole-file tests under separate names.
class Quiet : public ::testing::Test
{
protected:
    void SetUp() override { av_log_set_level(AV_LOG_QUIET); }
    ScratchDir dir;
    std::string File(const char* name) const { return (dir.Path() / name).string(); }
};
using MCMuxerBaseTest = Quiet;
using RecordedFiles = Quiet;
} // namespace

TEST_F(MCMuxerBaseTest, FormatFromTheFileName)
{
    struct Case
    {
        const char* name;
        const char* wantFormat;
        int wantHwCodec; // the HwVideoContainers row the format's name meets; 0: none
    };
    const Case cases[] = {
        {"a.mp4", "mp4", AV_CODEC_ID_H264},  {"a.avi", "avi", AV_CODEC_ID_H264}, {"a.flv", "flv", AV_CODEC_ID_H264},
        {"a.wmv", "asf", 0}, // "asf,wmv,wma" is compared as a whole
        {"a.gif", "gif", AV_CODEC_ID_GIF},   {"a.png", "image2", 0},             {"a.jpg", "image2", 0},
        {"a.bmp", "image2", 0},              {"a.mkv", "matroska", 0},
    };
    for (const Case& c : cases)
    {
        MCMuxerBase muxer;
        // No file is needed yet. The format follows from the extension, and a folder that does not
        // exist is noticed only by WriteHead, as UnwritableFolderFailsAtTheHeader shows.
        ASSERT_EQ(muxer.InitOutputFmt(File(c.name).c_str(), nullptr), 0) << c.name;
        const char* name = muxer.GetFormatContext()->oformat->name;
        EXPECT_STREQ(name, c.wantFormat);
        int hw = 0;
        for (const ContainerCodecRow& row : HwVideoContainers)
            if (std::string(row.key) == name)
                hw = row.codecId;
        EXPECT_EQ(hw, c.wantHwCodec) << c.name;
        EXPECT_EQ(muxer.GetPath(), File(c.name));
    }

    MCMuxerBase unknown;
    // A failed call must leave no half-made context behind, and a null path is refused with an
    // error code of its own.
    const int r = unknown.InitOutputFmt(File("a.nosuchextension").c_str(), nullptr);
    EXPECT_LT(r, 0);
    EXPECT_EQ(unknown.GetFormatContext(), nullptr);
    EXPECT_EQ(unknown.GetErrorInfo().where, "MCMuxerBase::InitOutputFmt");
    MCMuxerBase none;
    EXPECT_EQ(none.InitOutputFmt(nullptr, nullptr), AVERROR(EINVAL));
}

TEST_F(MCMuxerBaseTest, DefaultCodecs)
{
    struct Case
    {
        const char* name;
        int video, audio, text, bitmap;
    };
    // 0 means that no codec is expected, AV_CODEC_ID_NONE. -1 means that the value is not checked
    // for that container.
    const Case cases[] = {
        {"a.mkv", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, AV_CODEC_ID_ASS, AV_CODEC_ID_DVD_SUBTITLE},
        {"a.ts", AV_CODEC_ID_H264, -1, 0, -1},
        {"a.mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_DVD_SUBTITLE},
        // The table, unlike the format's own default (MPEG-4), names H.264 for avi.
        {"a.avi", AV_CODEC_ID_H264, AV_CODEC_ID_MP3, 0, 0},
        {"a.gif", AV_CODEC_ID_GIF, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        MCMuxerBase muxer;
        ASSERT_EQ(muxer.InitOutputFmt(File(c.name).c_str(), nullptr), 0);
        // -9 is no codec id, so an output that GetDefaultCodecs fails to write is noticed.
        int v = -9, a = -9, t = -9, b = -9;
        muxer.GetDefaultCodecs(&v, &a, &t, &b);
        EXPECT_EQ(v, c.video) << c.name;
        if (c.audio >= 0)
        {
            EXPECT_EQ(a, c.audio) << c.name;
        }
        EXPECT_EQ(t, c.text) << c.name;
        if (c.bitmap >= 0)
        {
            EXPECT_EQ(b, c.bitmap) << c.name;
        }
    }
    MCMuxerBase empty;
    int v = -9, a = -9, t = -9, b = -9;
    empty.GetDefaultCodecs(&v, &a, &t, &b);
    // The OR is 0 only if all four are 0, so one check covers them; a single -9 left in place
    // would make it non-zero.
    EXPECT_EQ(v | a | t | b, 0);
    EXPECT_TRUE(IsTextSubtitleCodec(AV_CODEC_ID_ASS));
    EXPECT_FALSE(IsTextSubtitleCodec(AV_CODEC_ID_DVD_SUBTITLE));
    EXPECT_FALSE(IsTextSubtitleCodec(AV_CODEC_ID_H264));
}

TEST_F(MCMuxerBaseTest, FlvSoundIsLimitedInTheStream)
{
    MCMuxerBase muxer;
    ASSERT_EQ(muxer.InitOutputFmt(File("a.flv").c_str(), nullptr), 0);
    Params p;
    p.p->codec_type = AVMEDIA_TYPE_AUDIO;
    p.p->codec_id = AV_CODEC_ID_MP3;
    p.p->sample_rate = 48000;
    av_channel_layout_default(&p.p->ch_layout, 6);
    AVRational tb{1, 48000};
    // 48000 Hz and six channels go in; 44100 Hz and two must come out, in the stream and in the
    // caller's parameters.
    ASSERT_EQ(muxer.AddStream(p.p, &tb), 0);
    const AVCodecParameters* stream = muxer.GetFormatContext()->streams[0]->codecpar;
    EXPECT_EQ(stream->sample_rate, 44100);
    EXPECT_EQ(stream->ch_layout.nb_channels, 2);
    EXPECT_EQ(p.p->sample_rate, 44100) << "the caller's copy follows";
    EXPECT_EQ(p.p->ch_layout.nb_channels, 2);
    // The time base stays 1/48000 although the rate was lowered, so timestamps keep the caller's
    // units.
    EXPECT_EQ(av_cmp_q(tb, AVRational{1, 48000}), 0);

    MCMuxerBase bare;
    EXPECT_EQ(bare.AddStream(p.p, &tb), AVERROR(EINVAL)) << "no format yet";
    EXPECT_EQ(bare.GetErrorInfo().where, "MCMuxerBase::AddStream");
}

TEST_F(MCMuxerBaseTest, PictureFileIsRewrittenInPlace)
{
    FileJob job;
    const std::string path = File("shot.png");
    ASSERT_EQ(job.Setup(path, AV_CODEC_ID_PNG), 0);
    std::vector<AVPacket*> packets;
    // The packets are collected first so that the file can be compared after each single write.
    ASSERT_EQ(job.Encode(2, &packets), 0);
    ASSERT_EQ(packets.size(), 2u);
    for (AVPacket* packet : packets)
    {
        // Copied before writing, so the comparison does not depend on what WritePacket leaves in
        // the packet.
        const std::vector<uint8_t> want(packet->data, packet->data + packet->size);
        ASSERT_EQ(job.muxer.WritePacket(packet), 0);
        EXPECT_EQ(FileBytes(path), want) << "the file holds the newest picture";
        av_packet_free(&packet);
    }
    ASSERT_EQ(job.muxer.WriteTrailer(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "one file, no sequence";
    EXPECT_EQ(ProbeFile(path).codecs, std::vector<AVCodecID>{AV_CODEC_ID_PNG});
}

TEST_F(MCMuxerBaseTest, TrailerEndsTheFileOnce)
{
    FileJob job;
    ASSERT_EQ(job.Setup(File("a.flv")), 0);
    ASSERT_EQ(job.Encode(3), 0);
    ASSERT_EQ(job.muxer.WriteTrailer(), 0);
    // The trailer also lets go of the format context. That is why a second trailer and a late
    // packet both meet EINVAL instead of reaching a closed file.
    EXPECT_EQ(job.muxer.GetFormatContext(), nullptr);
    EXPECT_FALSE(job.muxer.GetErrorInfo().HasError());
    EXPECT_EQ(job.muxer.WriteTrailer(), AVERROR(EINVAL));
    EXPECT_EQ(job.muxer.GetErrorInfo().code, AVERROR(EINVAL));
    EXPECT_EQ(job.muxer.GetErrorInfo().where, "MCMuxerBase::WriteTrailer");
    EXPECT_EQ(job.muxer.GetErrorInfo().text, "无效参数");
    AVPacket* late = av_packet_alloc();
    EXPECT_EQ(job.muxer.WritePacket(late), AVERROR(EINVAL));
    av_packet_free(&late);
}

TEST_F(MCMuxerBaseTest, UnwritableFolderFailsAtTheHeader)
{
    for (const char* name : {"a.mp4", "a.png"})
    {
        FileJob job;
        const std::string path = (dir.Path() / "missing" / name).string();
        // Choosing the format and opening the encoders do not touch the path, so the missing
        // folder shows only at the header, for a normal container and for a picture file alike.
        EXPECT_EQ(job.Setup(path), AVERROR(ENOENT)) << name;
        EXPECT_EQ(job.muxer.GetErrorInfo().where, "MCMuxerBase::WriteHead");
        EXPECT_EQ(job.muxer.GetErrorInfo().text, "未找到对应文件或文件夹");
    }
}

TEST_F(MCMuxerBaseTest, UnfinishedFileIsClosedWithTheMuxer)
{
    const std::string path = File("cut.avi");
    {
        // The inner block destroys the job before the size is read, so the muxer's destructor has
        // closed the file by then.
        FileJob job;
        ASSERT_EQ(job.Setup(path), 0);
        ASSERT_EQ(job.Encode(3), 0);
    } // no trailer: the job failed
    EXPECT_GT(std::filesystem::file_size(path), 0u);
}

TEST_F(MCMuxerBaseTest, BothWorkersWriteAtOnce)
{
    FileJob job;
    const std::string path = File("both.avi");
    ASSERT_EQ(job.Setup(path), 0);
    std::vector<AVPacket*> videoPackets, audioPackets;
    // Everything is encoded beforehand, so the two threads share nothing but the muxer, and
    // WritePacket has to keep their writes apart.
    ASSERT_EQ(job.Encode(60, &videoPackets, &audioPackets), 0);
    ASSERT_FALSE(audioPackets.empty());
    auto writer = [&job](std::vector<AVPacket*>& packets) {
        // A reference to the list's pointer, so that av_packet_free sets the entry itself to null.
        for (AVPacket*& p : packets)
        {
            EXPECT_EQ(job.muxer.WritePacket(p), 0);
            av_packet_free(&p);
        }
    };
    const size_t videoCount = videoPackets.size(), audioCount = audioPackets.size();
    // std::thread copies its arguments; std::ref passes the list itself, which the writer's
    // non-const reference needs.
    std::thread v(writer, std::ref(videoPackets));
    std::thread a(writer, std::ref(audioPackets));
    v.join();
    a.join();
    // Only after both joins: the trailer ends the file, and a packet written later would be
    // refused.
    ASSERT_EQ(job.muxer.WriteTrailer(), 0);
    const Probe probe = ProbeFile(path);
    ASSERT_EQ(probe.packets.size(), 2u);
    // The counts are compared per stream, so a packet lost or put into the wrong stream is found.
    EXPECT_EQ(static_cast<size_t>(probe.packets[job.videoIndex]), videoCount);
    EXPECT_EQ(static_cast<size_t>(probe.packets[job.audioIndex]), audioCount);
}

TEST_F(RecordedFiles, EachContainerOpensAgainWithItsCodecs)
{
    struct Case
    {
        const char* name;
        const char* wantFormat; // as libavformat reads it back
        int videoCodec; // screenshots name theirs
        std::vector<AVCodecID> wantCodecs;
    };
    // The codecs are listed in ascending id order to match the sorted result below; FFmpeg numbers
    // video codecs below audio ones. The format names are those of the demuxers, which can differ
    // from the muxer's: "mp4" is read back as the long mov list.
    const Case cases[] = {
        {"VID.mp4", "mov,mp4,m4a,3gp,3g2,mj2", 0, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC}},
        {"VID.avi", "avi", 0, {AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3}},
        {"VID.flv", "flv", 0, {AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3}},
        {"VID.wmv", "asf", 0, {AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMAV2}},
        {"VID.gif", "gif", 0, {AV_CODEC_ID_GIF}},
        {"PIC.png", "png_pipe", AV_CODEC_ID_PNG, {AV_CODEC_ID_PNG}},
        {"PIC.jpg", "jpeg_pipe", AV_CODEC_ID_MJPEG, {AV_CODEC_ID_MJPEG}},
        {"PIC.bmp", "bmp_pipe", AV_CODEC_ID_BMP, {AV_CODEC_ID_BMP}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool picture = c.name[0] == 'P';
        FileJob job;
        const std::string path = File(c.name);
        // 162 by 98 is no multiple of 16, so a size rounded up to whole blocks, 176 by 112, would
        // show in the checks below. Both are even, as 4:2:0 likes.
        ASSERT_EQ(job.Setup(path, c.videoCodec, 162, 98), 0) << job.muxer.GetErrorInfo().text;
        // A screenshot is a single picture; a recording gets 15, half a second, with sound of the
        // same length where the container has any.
        ASSERT_EQ(job.Encode(picture ? 1 : 15), 0);
        ASSERT_EQ(job.muxer.WriteTrailer(), 0) << job.muxer.GetErrorInfo().text;
        const Probe probe = ProbeFile(path);
        EXPECT_EQ(probe.format, c.wantFormat);
        std::vector<AVCodecID> codecs = probe.codecs; // stream order is the container's
        std::sort(codecs.begin(), codecs.end());
        EXPECT_EQ(codecs, c.wantCodecs);
        EXPECT_EQ(probe.width, 162);
        EXPECT_EQ(probe.height, 98);
        for (int count : probe.packets)
            EXPECT_GT(count, 0);
    }
}
