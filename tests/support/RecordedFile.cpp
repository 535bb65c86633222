/*
 * Reads media files back through FFmpeg at two depths. ProbeRecording only demuxes, collecting
 * stream parameters and packet times; DecodeSound and DecodePictures go through Decoding, which
 * opens the file and feeds decoded frames one at a time to a callback that converts and stores
 * them. Failures bring no error code: the result stays empty or holds what was gathered up to that
 * point, so a test must check it before use.
 */
#include "tests/support/RecordedFile.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace vnsm_test
{
namespace
{
// An opened file with a decoder for its first stream of `type`.
class Decoding
{
public:
    Decoding(const std::string& path, AVMediaType type)
    {
        AVDictionary* options = nullptr;
        // Keeps image file names literal, so a % in a screenshot's path is not expanded as a
        // numbered sequence.
        av_dict_set(&options, "pattern_type", "none", 0);
        if (avformat_open_input(&m_input, path.c_str(), nullptr, &options) < 0)
        {
            av_dict_free(&options);
            return;
        }
        av_dict_free(&options);
        if (avformat_find_stream_info(m_input, nullptr) < 0)
            return;
        // With several streams of the type, FFmpeg's own ranking picks the one to decode.
        m_index = av_find_best_stream(m_input, type, -1, -1, nullptr, 0);
        if (m_index < 0)
            return;
        const AVCodecParameters* params = m_input->streams[m_index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(params->codec_id);
        m_decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        // Freeing also nulls m_decoder, which is how Ok learns of a failure at any step; the
        // destructor's calls accept the null pointers that early returns leave.
        if (!m_decoder || avcodec_parameters_to_context(m_decoder, params) < 0 ||
            avcodec_open2(m_decoder, codec, nullptr) < 0)
            avcodec_free_context(&m_decoder);
    }
    ~Decoding()
    {
        avcodec_free_context(&m_decoder);
        avformat_close_input(&m_input);
    }
    bool Ok() const { return m_decoder != nullptr; }

    // Calls `take` for every decoded frame until it returns false.
    template <typename Take> void Each(Take take)
    {
        // Meant for one run per object: nothing rewinds the input or resets the decoder
        // afterwards.
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool more = true;
        bool draining = false;
        while (more)
        {
            if (!draining)
            {
                const int read = av_read_frame(m_input, packet);
                if (read < 0)
                {
                    draining = true;
                    // A null packet tells the decoder that no more input comes, so it gives out
                    // the frames it still holds back. A read error is treated like the end of the
                    // file.
                    avcodec_send_packet(m_decoder, nullptr);
                }
                else
                {
                    if (packet->stream_index == m_index)
                        avcodec_send_packet(m_decoder, packet);
                    av_packet_unref(packet);
                }
            }
            // Emptying the decoder after each packet leaves room for the next one. The frame is
            // only lent to take, since it is unreferenced right after.
            while (more && avcodec_receive_frame(m_decoder, frame) == 0)
            {
                more = take(frame);
                av_frame_unref(frame);
            }
            if (draining && more)
                more = false;
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

private:
    AVFormatContext* m_input = nullptr;
    AVCodecContext* m_decoder = nullptr;
    int m_index = -1;
};
} // namespace

// Gives the first match or nullptr. The pointer goes into streams, so it must not outlive this
// RecordedFile or a change to that vector.
const RecordedStream* RecordedFile::Find(int type) const
{
    for (const auto& stream : streams)
        if (stream.type == type)
            return &stream;
    return nullptr;
}

RecordedFile ProbeRecording(const std::string& path)
{
    RecordedFile file;
    AVFormatContext* input = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "pattern_type", "none", 0);
    const int opened = avformat_open_input(&input, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return file;
    if (avformat_find_stream_info(input, nullptr) >= 0)
    {
        file.opened = true;
        file.formatName = input->iformat->name;
        // The container's duration is in microseconds: 2500000 gives 2.5 s. An unknown duration is
        // a negative marker and becomes 0.
        file.duration = input->duration > 0 ? input->duration / 1e6 : 0;
        for (unsigned i = 0; i < input->nb_streams; ++i)
        {
            const AVCodecParameters* params = input->streams[i]->codecpar;
            RecordedStream stream;
            stream.type = params->codec_type;
            stream.codecId = params->codec_id;
            stream.codecName = avcodec_get_name(params->codec_id);
            stream.width = params->width;
            stream.height = params->height;
            stream.sampleRate = params->sample_rate;
            stream.channels = params->ch_layout.nb_channels;
            file.streams.push_back(stream);
        }
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(input, packet) >= 0)
        {
            const AVStream* stream = input->streams[packet->stream_index];
            // Some containers (avi) keep only decoding times.
            const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // A packet at 15 in a 1/30 time base is stored as 0.5 s. One with neither time is left
            // out, so packetTimes can be shorter than the packet count.
            if (time != AV_NOPTS_VALUE)
                file.streams[packet->stream_index].packetTimes.push_back(time * av_q2d(stream->time_base));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&input);
    return file;
}

DecodedSound DecodeSound(const std::string& path)
{
    DecodedSound sound;
    Decoding decoding(path, AVMEDIA_TYPE_AUDIO);
    if (!decoding.Ok())
        return sound;
    SwrContext* resampler = nullptr;
    decoding.Each(
        [&](AVFrame* frame)
        {
            // Built from the first frame, whose format, layout and rate then serve for all later
            // ones. If this setup fails, sampleRate is set but samples stays empty.
            if (!resampler)
            {
                AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                sound.sampleRate = frame->sample_rate;
                if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                        &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                        frame->sample_rate, 0, nullptr) < 0 ||
                    swr_init(resampler) < 0)
                    return false;
            }
            const std::size_t before = sound.samples.size();
            // Room for two floats per sample, 2048 for a 1024-sample frame, which is enough
            // because the rate does not change. The second resize cuts this to what was converted,
            // or back to the old size on an error.
            sound.samples.resize(before + static_cast<std::size_t>(frame->nb_samples) * 2);
            auto* out = reinterpret_cast<std::uint8_t*>(sound.samples.data() + before);
            const int converted = swr_convert(resampler, &out, frame->nb_samples,
                                              const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            sound.samples.resize(before + static_cast<std::size_t>(std::max(converted, 0)) * 2);
            return true;
        });
    swr_free(&resampler);
    return sound;
}

// The count is of single floats, both channels together, not of pairs. A steady 0.5 gives about -6
// dB; empty or silent input gives -200 instead of the logarithm of zero.
double LevelDb(const float* samples, std::size_t count)
{
    if (count == 0)
        return -200;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / static_cast<double>(count));
    return rms > 0 ? 20 * std::log10(rms) : -200;
}

std::vector<RgbPicture> DecodePictures(const std::string& path, int maxPictures)
{
    std::vector<RgbPicture> pictures;
    Decoding decoding(path, AVMEDIA_TYPE_VIDEO);
    if (!decoding.Ok())
        return pictures;
    // swscale writes whole vector blocks past a row's end: it gets a buffer with the alignment
    // and row padding FFmpeg asks for, and each picture is then packed into its own vector.
    SwsContext* scaler = nullptr;
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    int bufferWidth = 0;
    int bufferHeight = 0;
    decoding.Each(
        [&](AVFrame* frame)
        {
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                          nullptr);
            if (!scaler)
                return false;
            // A size change in mid-stream needs a new buffer. planes[0] owns the whole allocation
            // and is null the first time, which av_freep accepts.
            if (frame->width != bufferWidth || frame->height != bufferHeight)
            {
                av_freep(&planes[0]);
                if (av_image_alloc(planes, strides, frame->width, frame->height, AV_PIX_FMT_RGB24, 64) < 0)
                    return false;
                bufferWidth = frame->width;
                bufferHeight = frame->height;
            }
            if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height)
                return false;
            RgbPicture picture;
            picture.width = frame->width;
            picture.height = frame->height;
            picture.rgb.resize(static_cast<std::size_t>(frame->width) * frame->height * 3);
            // Alignment 1 drops the row padding, which At relies on: at width 10 a row is exactly
            // 30 bytes.
            av_image_copy_to_buffer(picture.rgb.data(), static_cast<int>(picture.rgb.size()), planes, strides,
                                    AV_PIX_FMT_RGB24, frame->width, frame->height, 1);
            pictures.push_back(std::move(picture));
            // Checked after the push, so a decodable file yields one picture even when maxPictures
            // is 0.
            return static_cast<int>(pictures.size()) < maxPictures;
        });
    av_freep(&planes[0]);
    sws_freeContext(scaler);
    return pictures;
}
} // namespace vnsm_test
