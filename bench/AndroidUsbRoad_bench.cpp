// The whole Android-over-USB road at 1080p60, through the simulated adb and phones (child
// processes): adb, launcher, tunnel, connection, decoders, picture cache, the recorder's cache
// and sound output, with one phone and with five at once. The phones replay one H.264 clip
// encoded before the run, so no encoder competes with what is measured; this process and the
// phones run on the cores BenchCores gives them (VNSM_BENCH_CPUS, VNSM_BENCH_PHONE_CPUS; on a
// whole machine of 4 cores or more, 0-1 and the rest).
//
// Bare figures, measured first in this process on the same cores: FFmpeg alone decoding the
// same clip at the phone's pace (per-picture wall time p50/p99, CPU at 60 pictures a second;
// bare_unpaced_video_cpu decodes it back to back instead) and the same sound (raw 48 kHz
// stereo, CPU per second of sound). The same bare decodes also run beside the road during its
// window (threads "vnsm-bare*", left out of the road's CPU): the clip sent at the phone's pace
// from the phones' cores over loopback TCP and decoded on ours, and the sound decoded packet by
// packet as it is due. On a shared machine the load moves from moment to moment, and only a
// bare figure taken at the same moments compares like with like (as root, `chrt -f 5` also
// keeps the machine's other processes off the measured threads, though not the host's stalls).
// VNSM_BENCH_LIVE=1 lets the phones encode live; VNSM_BENCH_DUMP=<file> appends one line per
// picture of the window (phone, number, sent µs, sent to the pump having the packet µs, sent to
// in the cache µs, bytes, the pump's scheduler wait and the push's wall time in ms). Per run:
//   latency_p50_ms / _p99_ms   from the phone writing a picture to the picture entering the
//                              cache, for pictures sent in the steady window (start-up and
//                              the first second after every phone's first picture left out)
//   p50_over_bare_ms / p99_... latency minus the bare decode's own p50 / p99 per picture
//   p99_with_startup_ms        the p99 over every picture from each phone's first on, to show
//                              what counting the start-up would do
//   late_scheduler / _decode / pictures later than bare p99 + 2 ms, by cause: the video pump
//   _queued                    waited 2 ms or more runnable but not running before the packet
//                              (the machine's load); the decode itself took that long; or
//                              neither (queued behind a late picture, or late off the phone)
//   lost                       pictures sent in the window that never reached the cache
//   sound_outputs              phones whose sound output opened a device: SDL's dummy driver
//                              has one device at a time, so with five phones four queue and drop
//                              their sound and their audio_cpu lacks the output thread
//   cpu_per_phone              this process's CPU (share of one core) per phone in the window
//   cpu_vs_bare                cpu_per_phone / (bare video CPU at 60 fps + bare audio CPU);
//                              road_cpu_vs_bare leaves the bench's render threads out
//   video_cpu / audio_cpu      per phone: the video pump threads; the audio pump threads with
//                              the sound output's thread; render_cpu the bench's render
//                              threads; other_cpu is everything else
//   audio_vs_bare              audio_cpu / bare audio decode CPU
//   pump_wait_us               per picture, the time the video pump spent runnable but not
//                              running (scheduler delay)
//   road_decode_*              the video decoder's own share inside the road: wall time per
//                              picture (p50/p99) and CPU per phone, and that CPU against the
//                              bare decode's, so the decoder's cost in context shows apart from
//                              what the road adds around it
//   ttfp_ms                    time to first picture: the connection's Start to the first
//                              picture in the cache (the slowest phone), split into
//                              ttfp_sockets_ms (Start to the sockets handed over), ttfp_phone_ms
//                              (Start to the phone sending its first picture) and ttfp_ours_ms
//                              (that picture sent to in the cache, of which ttfp_decode_ms in
//                              the decoder with its parameter sets); the launch steps of that
//                              phone: ttfp_push_ms, _reverse_ms, _server_ms (adb starting the
//                              server) and _accept_ms (the server started to its three sockets
//                              accepted)
//   road_transport_p50/p99_ms  from the phone writing a picture to the video pump having all
//                              of its packet (loopback, wake-up, receive)
//   shadow_p50_ms / _p99_ms    the bare video decode beside the road: from a picture sent to
//                              decoded, as the road's latency; shadow_transport_p50/p99_ms
//                              sent to received whole (as road_transport_*);
//                              shadow_decode_p50/p99_ms the decode alone; shadow_video_cpu its
//                              receiving thread's CPU at 60 pictures a second (wake-ups
//                              included, as for the road's threads)
//   shadow_audio_cpu           the sound decoded beside the road, packet by packet when due:
//                              CPU per second of sound (audio_vs_shadow: the road's audio path
//                              against it); shadow_wake_p99_ms how late its timer woke it,
//                              the machine's floor for any thread's tail
//   p50/p99_over_shadow_ms     latency minus shadow_p50/p99_ms
//   cpu_vs_shadow              cpu_per_phone / (shadow_video_cpu + shadow_audio_cpu); road_...
//                              and road_decode_vs_shadow as for bare
//   late_shadow                the share of the bare decode's pictures beside the road later
//                              than bare p99 + 2 ms, times the road's picture count: compare
//                              with the sum of the road's late_* counts
#include "bench/BenchCores.h"
#include "bench/BenchFigure.h"
#include "bench/BenchProcess.h"
#include "mirror/android/AndroidPlayManager.h"
#include "mirror/android/USBServerManager.h"
#include "mirror/media/FFmpeg.h"
#include "mirror/media/FrameSinkAudioPlayer.h"
#include "mirror/media/FrameSinkVideoCache.h"
#include "mirror/media/PacketSinkDeCoder.h"
#include "mirror/record/MediaCache.h"
#include "tests/support/AndroidInputStubs.h"
#include "tests/support/FrameNumberPicture.h"
#include "tests/support/RecordingServerNotify.h"
#include "tests/support/RecordingUsbNotify.h"
#include "tests/support/ReplayClip.h"
#include "tests/support/SimDevices.h"
#include "tests/support/TempHome.h"
#include "tests/support/ToneGenerator.h"
#include "utility/TextConv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kShort = 1080; // the phone is portrait: 1080 wide, 1920 high
constexpr int kLong = 1920;
constexpr int kFps = 60;
constexpr int kClipPictures = kFps * 4; // two key pictures
constexpr int kWindowSeconds = 4;
constexpr int kSettleMs = 1000;
constexpr int kAudioPacketSamples = 960; // what the phone sends: 20 ms of raw sound

BenchCores g_cores;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long long NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double Percentile(std::vector<double> values, int percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<size_t>(percent) / 100)];
}

// Each thread of this process: its name and, from the scheduler, the time it ran and the time
// it waited runnable.
struct ThreadTimes
{
    std::string name;
    long long runNs = 0, waitNs = 0;
};

std::map<int, ThreadTimes> SampleThreads()
{
    std::map<int, ThreadTimes> threads;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return threads;
    while (dirent* entry = ::readdir(dir))
    {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        ThreadTimes t;
        std::ifstream comm(base + "/comm");
        std::getline(comm, t.name);
        std::ifstream stat(base + "/schedstat");
        if (stat >> t.runNs >> t.waitNs)
            threads[tid] = t;
    }
    ::closedir(dir);
    return threads;
}

enum class Path
{
    Video,
    Audio,
    Render, // the bench's stand-in for the play window's render thread
    Other,
    Shadow // the bare decode beside the road: not the road's
};
constexpr int kPaths = 5;

Path PathOf(const std::string& name)
{
    if (name == "vnsm-video")
        return Path::Video;
    if (name == "vnsm-audio" || name.rfind("SDLAudio", 0) == 0)
        return Path::Audio;
    if (name == "vnsm-render")
        return Path::Render;
    if (name.rfind("vnsm-bare", 0) == 0)
        return Path::Shadow;
    return Path::Other;
}

// Run and wait time per path between two samples; threads that ended in between are lost, so
// the window holds no thread ends.
struct PathTimes
{
    double runS[kPaths] = {};
    double waitS[kPaths] = {};
};

PathTimes Between(const std::map<int, ThreadTimes>& before, const std::map<int, ThreadTimes>& after)
{
    PathTimes p;
    for (const auto& [tid, a] : after)
    {
        const auto b = before.find(tid);
        const long long run = a.runNs - (b == before.end() ? 0 : b->second.runNs);
        const long long wait = a.waitNs - (b == before.end() ? 0 : b->second.waitNs);
        const int i = static_cast<int>(PathOf(a.name));
        p.runS[i] += static_cast<double>(run) / 1e9;
        p.waitS[i] += static_cast<double>(wait) / 1e9;
    }
    return p;
}

void NameThisThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

const TestMedia::ReplayClip& Clip()
{
    static TestMedia::ReplayClip clip = []
    {
        TestMedia::ReplayClip c;
        TestMedia::VideoOptions options; // as the simulated phone encodes
        options.width = kShort;
        options.height = kLong;
        options.fps = kFps;
        options.gopSize = kFps * 2;
        std::string why;
        if (!TestMedia::ReplayClip::Encode(options, kClipPictures, c, &why))
        {
            std::fprintf(stderr, "no clip: %s\n", why.c_str());
            std::exit(1);
        }
        return c;
    }();
    return clip;
}

std::vector<TestMedia::MediaPacket> Sound(int seconds)
{
    TestMedia::ToneOptions options; // raw, as the phone sends it
    options.sampleRate = 48000;
    options.channels = 2;
    options.pcmFrameSize = kAudioPacketSamples;
    auto tone = TestMedia::ToneGenerator::Create(options);
    return tone ? tone->EncodeAll(static_cast<long long>(options.sampleRate) * seconds)
                : std::vector<TestMedia::MediaPacket>{};
}

// A decoder opened the way PacketSinkDeCoder opens it.
AVCodecContext* OpenDecoder(const AVCodecParameters* params)
{
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, params) < 0)
    {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        avcodec_free_context(&ctx);
    return ctx;
}

struct Bare
{
    double p50Ms = 0, p99Ms = 0;    // wall time to decode one picture, at the phone's pace
    double videoCpuAt60 = 0;        // share of one core to decode 60 pictures a second
    double audioCpu = 0;            // share of one core to decode the sound as it comes
    double unpacedVideoCpuAt60 = 0; // the same, decoding back to back (warm caches)
    bool ok = false;
};

// FFmpeg alone, on this thread: the clip once unpaced (warming up), then once at the phone's
// pace, timing each picture; then a minute of the phone's sound.
Bare MeasureBare()
{
    Bare bare;
    const TestMedia::ReplayClip& clip = Clip();
    AVCodecParameters* params = avcodec_parameters_alloc();
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = AV_CODEC_ID_H264;
    params->format = AV_PIX_FMT_YUV420P;
    params->width = clip.width;
    params->height = clip.height;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    std::vector<double> pictureMs;
    double cpu = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        AVCodecContext* ctx = OpenDecoder(params);
        if (!ctx)
            break;
        clip.config.ToAVPacket(pkt);
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuSeconds();
        for (size_t i = 0; i < clip.pictures.size(); ++i)
        {
            if (pass == 1)
                std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / kFps));
            clip.pictures[i].ToAVPacket(pkt);
            const auto t0 = Clock::now();
            avcodec_send_packet(ctx, pkt);
            const bool got = avcodec_receive_frame(ctx, frame) == 0;
            const auto t1 = Clock::now();
            av_packet_unref(pkt);
            av_frame_unref(frame);
            if (pass == 1 && got)
                pictureMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        if (pass == 1)
            cpu = ThreadCpuSeconds() - cpuStart;
        else
            bare.unpacedVideoCpuAt60 =
                (ThreadCpuSeconds() - cpuStart) / static_cast<double>(clip.pictures.size()) * kFps;
        avcodec_free_context(&ctx);
    }
    avcodec_parameters_free(&params);

    constexpr int kSoundSeconds = 60;
    const auto sound = Sound(kSoundSeconds);
    AVCodecParameters* audioParams = avcodec_parameters_alloc();
    audioParams->codec_type = AVMEDIA_TYPE_AUDIO;
    audioParams->codec_id = AV_CODEC_ID_PCM_S16LE;
    audioParams->sample_rate = 48000;
    audioParams->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    audioParams->format = AV_SAMPLE_FMT_S16;
    if (AVCodecContext* ctx = OpenDecoder(audioParams))
    {
        const double cpuStart = ThreadCpuSeconds();
        for (const auto& p : sound)
        {
            p.ToAVPacket(pkt);
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frame) == 0)
                av_frame_unref(frame);
        }
        bare.audioCpu = (ThreadCpuSeconds() - cpuStart) / kSoundSeconds;
        avcodec_free_context(&ctx);
    }
    avcodec_parameters_free(&audioParams);
    av_packet_free(&pkt);
    av_frame_free(&frame);

    if (pictureMs.size() == clip.pictures.size())
    {
        bare.p50Ms = Percentile(pictureMs, 50);
        bare.p99Ms = Percentile(pictureMs, 99);
        bare.videoCpuAt60 = cpu / static_cast<double>(pictureMs.size()) * kFps;
        bare.ok = sound.size() > 0;
    }
    return bare;
}

// The bare sound decode beside the road while the road is measured: the phone's sound in its
// 20 ms packets, each decoded when it is due (one timer wake-up per packet, as the road's pump
// wakes once per packet), on the same cores, under the same load from the rest of the machine.
// How late its timer wakes it is the machine's floor for any thread's tail.
class PacedSoundDecoder
{
public:
    PacedSoundDecoder() : m_thread([this] { Run(); }) {}
    ~PacedSoundDecoder()
    {
        m_stop = true;
        m_thread.join();
    }
    // Only packets due in [from, to] are counted.
    void SetWindow(long long from, long long to)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_from = from;
        m_to = to;
    }
    struct Figures
    {
        std::vector<double> wakeMs; // how late the thread woke for each packet
        // Per second of sound: the whole thread, wake-ups and sleeps included.
        double cpu = 0;
        bool ok = false;
    };
    Figures Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Figures f;
        f.wakeMs = m_wakeMs;
        if (m_cycles > 0)
            f.cpu = (m_lastCycleCpu - m_firstCycleCpu) / static_cast<double>(m_cycles) * kPacketsPerSecond;
        f.ok = !m_failed && m_cycles > 0;
        return f;
    }

private:
    static constexpr double kPacketsPerSecond = 48000.0 / kAudioPacketSamples;

    void Run()
    {
        NameThisThread("vnsm-bare-audio");
        const std::vector<TestMedia::MediaPacket> sound = Sound(1);
        AVCodecParameters* params = avcodec_parameters_alloc();
        params->codec_type = AVMEDIA_TYPE_AUDIO;
        params->codec_id = AV_CODEC_ID_PCM_S16LE;
        params->sample_rate = 48000;
        params->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        params->format = AV_SAMPLE_FMT_S16;
        AVCodecContext* ctx = OpenDecoder(params);
        avcodec_parameters_free(&params);
        AVFrame* frame = av_frame_alloc();
        AVPacket* pkt = av_packet_alloc();
        if (!ctx || !frame || !pkt || sound.empty())
            m_failed = true;
        const auto start = Clock::now();
        const auto every = std::chrono::microseconds(static_cast<long long>(1e6 / kPacketsPerSecond));
        for (long long i = 0; !m_failed && !m_stop; ++i)
        {
            const auto due = start + i * every;
            std::this_thread::sleep_until(due);
            const auto woke = Clock::now();
            const double cycleCpu = ThreadCpuSeconds();
            sound[static_cast<size_t>(i) % sound.size()].ToAVPacket(pkt);
            avcodec_send_packet(ctx, pkt);
            bool got = false;
            while (avcodec_receive_frame(ctx, frame) == 0)
            {
                got = true;
                av_frame_unref(frame);
            }
            av_packet_unref(pkt);
            const long long dueUs =
                std::chrono::duration_cast<std::chrono::microseconds>(due.time_since_epoch()).count();
            std::lock_guard<std::mutex> guard(m_lock);
            if (!got)
                m_failed = true;
            else if (m_from > 0 && dueUs >= m_from && dueUs <= m_to)
            {
                // From one wake-up in the window to the next: whole cycles only.
                if (m_wakeMs.empty())
                    m_firstCycleCpu = cycleCpu;
                else
                {
                    m_lastCycleCpu = cycleCpu;
                    m_cycles = static_cast<long long>(m_wakeMs.size());
                }
                m_wakeMs.push_back(std::chrono::duration<double, std::milli>(woke - due).count());
            }
        }
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }

    std::atomic<bool> m_stop{false}, m_failed{false};
    std::mutex m_lock;
    long long m_from = 0, m_to = 0;
    std::vector<double> m_wakeMs;
    double m_firstCycleCpu = 0, m_lastCycleCpu = 0;
    long long m_cycles = 0;
    std::thread m_thread; // last: starts once the members above exist
};

// The bare video decode beside the road, fed as the road is: a thread on the phones' cores sends
// the clip at the phone's pace over a loopback TCP connection (one send per picture, a small
// header before it, stamped when the send returns, as the phone stamps), and a thread on our
// cores receives each picture whole and decodes it. So its latency holds the same kind of
// wake-up, on the same cores, as the road's, and only our classes around the decoder differ.
class SocketFedDecoder
{
public:
    SocketFedDecoder()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        {
            m_send = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (m_send >= 0 && ::connect(m_send, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                m_receive = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (listener >= 0)
            ::close(listener);
        m_failed = m_send < 0 || m_receive < 0;
        m_decoder = std::thread([this] { Decode(); });
        m_feeder = std::thread([this] { Feed(); });
    }
    ~SocketFedDecoder()
    {
        m_stop = true;
        for (int fd : {m_send, m_receive})
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
        m_feeder.join();
        m_decoder.join();
        for (int fd : {m_send, m_receive})
            if (fd >= 0)
                ::close(fd);
    }
    // Only pictures sent in [from, to] are counted.
    void SetWindow(long long from, long long to)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_from = from;
        m_to = to;
    }
    struct Figures
    {
        std::vector<double> latencyMs;   // sent to decoded
        std::vector<double> decodeMs;    // the decode alone
        std::vector<double> transportMs; // sent to received whole
        // At 60 pictures a second: the receiving thread, wake-ups included; the decode alone.
        double cpu = 0, decodeCpu = 0;
        bool ok = false;
    };
    Figures Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Figures f;
        double cpu = 0, decodeCpu = 0;
        long long cycles = 0;
        for (size_t i = 0; i < m_pictures.size(); ++i)
        {
            const Picture& p = m_pictures[i];
            if (p.sentUs < m_from || p.sentUs > m_to || p.decodedUs == 0)
                continue;
            f.latencyMs.push_back(static_cast<double>(p.decodedUs - p.sentUs) / 1000.0);
            f.decodeMs.push_back(static_cast<double>(p.decodedUs - p.receivedUs) / 1000.0);
            f.transportMs.push_back(static_cast<double>(p.receivedUs - p.sentUs) / 1000.0);
            decodeCpu += p.decodeCpu;
            // From this picture's receive to the next one's: one whole cycle of the thread.
            if (i + 1 < m_pictures.size() && m_pictures[i + 1].cycleCpu > 0)
            {
                cpu += m_pictures[i + 1].cycleCpu - p.cycleCpu;
                ++cycles;
            }
        }
        if (cycles > 0)
            f.cpu = cpu / static_cast<double>(cycles) * kFps;
        if (!f.decodeMs.empty())
            f.decodeCpu = decodeCpu / static_cast<double>(f.decodeMs.size()) * kFps;
        f.ok = !m_failed && cycles > 0;
        return f;
    }

private:
    struct Picture
    {
        long long sentUs = 0, receivedUs = 0, decodedUs = 0;
        double cycleCpu = 0;  // the receiving thread's CPU when it began to wait for this picture
        double decodeCpu = 0; // its decode's
    };
    Picture& At(size_t index) // under the lock
    {
        if (m_pictures.size() <= index)
            m_pictures.resize(index + 1);
        return m_pictures[index];
    }

    void Feed()
    {
        NameThisThread("vnsm-bare-feed");
        g_cores.MoveThreadToPhones(); // as the phones are
        const TestMedia::ReplayClip& clip = Clip();
        std::vector<std::uint8_t> bytes;
        const auto start = Clock::now();
        for (std::uint32_t i = 0; !m_failed && !m_stop; ++i)
        {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / kFps));
            const auto& data = clip.pictures[i % clip.pictures.size()].data;
            const std::uint32_t header[2] = {i, static_cast<std::uint32_t>(data.size())};
            bytes.assign(reinterpret_cast<const std::uint8_t*>(header),
                         reinterpret_cast<const std::uint8_t*>(header) + sizeof header);
            bytes.insert(bytes.end(), data.begin(), data.end());
            for (size_t sent = 0; sent < bytes.size();)
            {
                const ssize_t n = ::send(m_send, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<size_t>(n);
            }
            const long long now = NowUs();
            std::lock_guard<std::mutex> guard(m_lock);
            At(i).sentUs = now;
        }
    }

    bool ReceiveAll(void* buffer, size_t size)
    {
        auto* p = static_cast<std::uint8_t*>(buffer);
        while (size > 0)
        {
            const ssize_t n = ::recv(m_receive, p, size, MSG_WAITALL);
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    void Decode()
    {
        NameThisThread("vnsm-bare");
        const TestMedia::ReplayClip& clip = Clip();
        AVCodecParameters* params = avcodec_parameters_alloc();
        params->codec_type = AVMEDIA_TYPE_VIDEO;
        params->codec_id = AV_CODEC_ID_H264;
        params->format = AV_PIX_FMT_YUV420P;
        params->width = clip.width;
        params->height = clip.height;
        AVCodecContext* ctx = OpenDecoder(params);
        avcodec_parameters_free(&params);
        AVFrame* frame = av_frame_alloc();
        AVPacket* pkt = av_packet_alloc();
        if (!ctx || !frame || !pkt)
            m_failed = true;
        else
        {
            clip.config.ToAVPacket(pkt);
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
        }
        while (!m_failed && !m_stop)
        {
            const double cycleCpu = ThreadCpuSeconds();
            std::uint32_t header[2] = {};
            if (!ReceiveAll(header, sizeof header) || av_new_packet(pkt, static_cast<int>(header[1])) < 0 ||
                !ReceiveAll(pkt->data, header[1]))
                break;
            const long long received = NowUs();
            const double cpu0 = ThreadCpuSeconds();
            avcodec_send_packet(ctx, pkt);
            const bool got = avcodec_receive_frame(ctx, frame) == 0;
            const double cpu = ThreadCpuSeconds() - cpu0;
            const long long decoded = NowUs();
            av_packet_unref(pkt);
            av_frame_unref(frame);
            std::lock_guard<std::mutex> guard(m_lock);
            if (!got)
                m_failed = true;
            Picture& p = At(header[0]);
            p.receivedUs = received;
            p.decodedUs = decoded;
            p.cycleCpu = cycleCpu;
            p.decodeCpu = cpu;
        }
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }

    int m_send = -1, m_receive = -1;
    std::atomic<bool> m_stop{false}, m_failed{false};
    std::mutex m_lock;
    long long m_from = 0, m_to = 0;
    std::vector<Picture> m_pictures; // by picture number
    std::thread m_decoder, m_feeder;
};

// Beside the picture cache, on the video pump thread: when each picture came out of the
// decoder. The clip's numbers repeat every clip length; counting the wraps gives the phone's
// running number back.
class ArrivalSink : public FrameSinkBase
{
public:
    bool Open(AVCodecContext*) override
    {
        NameThisThread("vnsm-video");
        return true;
    }
    void Close() override {}
    bool Push(AVFrame* frame) override
    {
        const long long now = NowUs();
        const int number = TestMedia::ReadPictureNumber(frame);
        if (number < 0)
            return true;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_last >= 0 && number + kClipPictures / 2 < m_last)
            m_wraps += kClipPictures;
        m_last = number;
        const size_t running = static_cast<size_t>(m_wraps + number);
        if (m_arrived.size() <= running)
            m_arrived.resize(running + 1, -1);
        m_arrived[running] = now;
        if (m_first < 0)
            m_first = now;
        m_changed.notify_all();
        return true;
    }
    bool WaitFirst(int ms)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_first >= 0; });
    }
    long long First()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_first;
    }
    // The running number of the newest picture so far; -1 before the first.
    long long Last() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<long long>(m_arrived.size()) - 1;
    }
    // Waits until a picture with at least this running number has come; false after `ms`.
    bool WaitRunning(long long running, int ms)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(ms),
                                  [&] { return static_cast<long long>(m_arrived.size()) > running; });
    }
    // When the picture with this running number arrived; -1 when it did not.
    long long ArrivedAt(long long running)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return running >= 0 && static_cast<size_t>(running) < m_arrived.size()
                   ? m_arrived[static_cast<size_t>(running)]
                   : -1;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<long long> m_arrived;
    long long m_first = -1;
    int m_last = -1;
    long long m_wraps = 0;
};

// In front of the video decoder: the time each packet spends in it (decoding and the frame
// sinks), on the wall clock and as this thread's CPU time, so the road's own share shows apart
// from the decoder's in the same run. It also notes how long the pump waited runnable but not
// running since the previous packet, and which picture the packet brought, so a late picture
// can be told apart: a pump that could not run, or a slow decode.
class TimedDecoder : public PacketSinkBase
{
public:
    TimedDecoder(PacketSinkBase& decoder, const ArrivalSink& arrivals)
        : m_decoder(decoder), m_arrivals(arrivals)
    {
    }
    ~TimedDecoder() override
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    bool Open(const AVCodecParameters* params) override
    {
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        m_lastWaitNs = WaitNs();
        return m_decoder.Open(params);
    }
    void Close() override { m_decoder.Close(); }
    bool Push(AVPacket* packet, StreamPacketInfo* info) override
    {
        const long long waitNs = WaitNs();
        const long long start = NowUs();
        const double cpu = ThreadCpuSeconds();
        const bool ok = m_decoder.Push(packet, info);
        const double cpuEnd = ThreadCpuSeconds();
        const long long end = NowUs();
        std::lock_guard<std::mutex> guard(m_lock);
        m_pushes.push_back({start, end - start, cpuEnd - cpu, (waitNs - m_lastWaitNs) / 1000,
                            m_arrivals.Last(), packet ? packet->size : 0});
        m_lastWaitNs = WaitNs();
        return ok;
    }
    // Wall time of the pushes before `until` (the first picture's arrival), in ms.
    double WallBefore(long long until)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        long long us = 0;
        for (const auto& p : m_pushes)
            if (p.start <= until)
                us += p.wallUs;
        return static_cast<double>(us) / 1000.0;
    }
    // Over the pushes that started in [from, to]: wall times in ms, and CPU seconds in all.
    void Window(long long from, long long to, std::vector<double>& wallMs, double& cpu)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& p : m_pushes)
            if (p.start >= from && p.start <= to)
            {
                wallMs.push_back(static_cast<double>(p.wallUs) / 1000.0);
                cpu += p.cpu;
            }
    }
    // For the push that brought this picture: when it started, its packet's size; false when none.
    bool Brought(long long running, long long& startUs, int& size)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& p : m_pushes)
            if (p.running == running)
            {
                startUs = p.start;
                size = p.size;
                return true;
            }
        return false;
    }
    // For the push that brought this picture: the pump's scheduler wait before it and the push's
    // own wall time, in ms; false when no push brought it.
    bool Cause(long long running, double& waitMs, double& pushMs)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& p : m_pushes)
            if (p.running == running)
            {
                waitMs = static_cast<double>(p.waitBeforeUs) / 1000.0;
                pushMs = static_cast<double>(p.wallUs) / 1000.0;
                return true;
            }
        return false;
    }

private:
    struct PushTime
    {
        long long start, wallUs;
        double cpu;
        long long waitBeforeUs; // runnable but not running since the previous push ended
        long long running;      // the newest picture that had arrived when the push ended
        int size;               // the packet's bytes
    };
    long long WaitNs() const
    {
        char text[96] = {};
        if (m_schedstat < 0 || ::pread(m_schedstat, text, sizeof text - 1, 0) <= 0)
            return 0;
        long long run = 0, wait = 0;
        return std::sscanf(text, "%lld %lld", &run, &wait) == 2 ? wait : 0;
    }

    PacketSinkBase& m_decoder;
    const ArrivalSink& m_arrivals;
    int m_schedstat = -1; // pump thread only
    long long m_lastWaitNs = 0;
    std::mutex m_lock;
    std::vector<PushTime> m_pushes;
};

// Beside the sound output, on the audio pump thread: names it.
class AudioTag : public FrameSinkBase
{
public:
    explicit AudioTag(const FrameSinkAudioPlayer& player) : m_player(player) {}
    bool Open(AVCodecContext*) override
    {
        NameThisThread("vnsm-audio");
        // Opened after the sound output: whether it got a device (SDL's dummy driver gives one
        // device at a time, so with several phones the others play nothing and cost less).
        sounding = m_player.Device() != 0;
        return true;
    }
    void Close() override {}
    bool Push(AVFrame*) override { return true; }

    std::atomic<bool> sounding{false};

private:
    const FrameSinkAudioPlayer& m_player;
};

// One mirror window's worth of objects for one phone.
struct Mirror
{
    std::wstring serial;
    PacketSinkDeCoder videoDecoder, audioDecoder;
    FrameSinkVideoCache cache;
    MediaCache recorderCache; // what recordings and screenshots read, attached as the window does
    ArrivalSink arrivals;
    TimedDecoder timedVideo{videoDecoder, arrivals};
    FrameSinkAudioPlayer player;
    AudioTag audioTag{player};
    vnsm_test::RecordingServerNotify notify;
    vnsm_test::KeyStateTable keys;
    vnsm_test::MemoryClipboard clipboard;
    Android::AndroidPlayManager connection{false, keys, clipboard};
    vnsm_test::RecordingUsbNotify window;
    Android::USBServerManager launcher;
    std::atomic<bool> rendering{true};
    std::thread render;
    long long startUs = 0;
    std::atomic<long long> socketsUs{0};
    std::atomic<long long> progressUs[4] = {0, 0, 0, 0}; // 25, 50, 75, 100

    explicit Mirror(std::wstring s, const std::string& serverFile) : serial(std::move(s))
    {
        recorderCache.Init();
        videoDecoder.AddFrameSink(&cache);
        videoDecoder.AddFrameSink(recorderCache.GetVideoSink());
        videoDecoder.AddFrameSink(&arrivals);
        audioDecoder.AddFrameSink(&player);
        audioDecoder.AddFrameSink(recorderCache.GetAudioSink());
        audioDecoder.AddFrameSink(&audioTag);
        player.SetVolume(100);
        connection.VideoStream().AddSink(&timedVideo);
        connection.AudioStream().AddSink(&audioDecoder);
        connection.SetServerNotify(&notify);
        window.onProgress = [this](int percent)
        {
            if (percent >= 25 && percent <= 100 && percent % 25 == 0)
                progressUs[percent / 25 - 1] = NowUs();
        };
        window.handOver = [this](CTcpSocket v, CTcpSocket a, CTcpSocket c)
        {
            socketsUs = NowUs();
            connection.SetSockets(v, a, c);
        };
        Android::UsbLaunchSettings settings;
        settings.serverFile = Utf8ToWide(serverFile);
        launcher.SetSettings(settings);
        launcher.Options().max_size = std::to_wstring(kLong);
        launcher.SetUsbNotify(&window);
        // The play window's render thread takes the newest picture on each tick of a 60 Hz
        // display.
        render = std::thread(
            [this]
            {
                NameThisThread("vnsm-render");
                while (rendering)
                {
                    if (AVFrame* f = cache.TakeFrame())
                        av_frame_free(&f);
                    std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 60));
                }
            });
    }
    void Start()
    {
        startUs = NowUs();
        connection.Start(true);
        launcher.Start(serial, serial);
    }
    ~Mirror()
    {
        launcher.Stop();
        connection.Stop();
        connection.WaitStop();
        rendering = false;
        render.join();
    }
};

struct RoadFigures
{
    double p50Ms = 0, p99Ms = 0;
    double p99WithStartUpMs = 0; // over every picture from the first to the window's end
    // Late pictures of the window by cause: the pump waited ≥ 2 ms runnable but not running
    // before the packet; the packet's own decode was late; neither (behind a late one).
    long long lateScheduler = 0, lateDecode = 0, lateQueued = 0;
    long long sent = 0, lost = 0;
    int soundOutputs = 0; // phones whose sound output has a device
    double cpuPerPhone = 0;
    PathTimes paths;
    double ttfpMs = 0, ttfpSocketsMs = 0, ttfpPhoneMs = 0, ttfpOursMs = 0, ttfpDecodeMs = 0;
    double pushMs = 0, reverseMs = 0, serverMs = 0, acceptMs = 0; // the slowest phone's launch steps
    double decodeP50Ms = 0, decodeP99Ms = 0, decodeCpu = 0;       // in the road, in the window
    // From sent to the pump having all of the packet.
    double transportP50Ms = 0, transportP99Ms = 0;
    SocketFedDecoder::Figures shadow;
    PacedSoundDecoder::Figures shadowAudio;
    std::string error;
};

// `lateMs`: a picture later than this counts as late and its cause is looked for.
RoadFigures RunRoad(int phones, double lateMs)
{
    RoadFigures figures;
    TempHome home;
    vnsm_test::SimDevices sim;
    std::string devices;
    for (int i = 1; i <= phones; ++i)
        devices += "FAKE000" + std::to_string(i) + "\tdevice\n";
    sim.Write("devices.txt", devices);
    sim.Write("screen", std::to_string(kShort) + "x" + std::to_string(kLong));
    sim.Write("fps", std::to_string(kFps));
    sim.Write("trace", "");
    if (!g_cores.Phones().empty())
        sim.Write("cpus", g_cores.Phones());
    // VNSM_BENCH_LIVE=1: the phones encode live instead, as they do in the tests.
    const char* live = std::getenv("VNSM_BENCH_LIVE");
    if (!(live && std::string(live) == "1") && !Clip().Save(sim.PathOf("replay.video")))
    {
        figures.error = "the clip was not written";
        return figures;
    }
    const std::string serverFile = home.WriteFile("app/scrcpy/scrcpy-server-release.apk", "server");

    std::vector<std::unique_ptr<Mirror>> mirrors;
    for (int i = 1; i <= phones; ++i)
        mirrors.push_back(std::make_unique<Mirror>(L"FAKE000" + std::to_wstring(i), serverFile));
    for (auto& m : mirrors)
        m->Start();
    for (auto& m : mirrors)
        if (!m->arrivals.WaitFirst(30000))
        {
            figures.error = "no picture from " + WideToUtf8(m->serial);
            return figures;
        }

    // The steady window starts a while after the last phone's first picture; the bare decode
    // beside the road warms up meanwhile.
    auto shadow = std::make_unique<SocketFedDecoder>();
    auto shadowAudio = std::make_unique<PacedSoundDecoder>();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    // Time to first picture, from each phone's trace (its picture 0 is its first line), once the
    // push that brought the first picture has been recorded.
    for (auto& m : mirrors)
    {
        long long firstSent = 0;
        for (const auto& line : sim.Lines("frames." + WideToUtf8(m->serial) + ".log"))
        {
            int number = 0;
            if (std::sscanf(line.c_str(), "%d %lld", &number, &firstSent) == 2)
                break;
        }
        const long long first = m->arrivals.First();
        const auto ms = [](long long us) { return static_cast<double>(us) / 1000.0; };
        if (first - m->startUs > figures.ttfpMs * 1000)
        {
            figures.ttfpMs = ms(first - m->startUs);
            figures.ttfpSocketsMs = ms(m->socketsUs - m->startUs);
            figures.ttfpPhoneMs = ms(firstSent - m->startUs);
            figures.ttfpOursMs = ms(first - firstSent);
            figures.ttfpDecodeMs = m->timedVideo.WallBefore(first);
            figures.pushMs = ms(m->progressUs[1] - m->progressUs[0]);
            figures.reverseMs = ms(m->progressUs[2] - m->progressUs[1]);
            figures.serverMs = ms(m->progressUs[3] - m->progressUs[2]);
            figures.acceptMs = ms(m->socketsUs - m->progressUs[3]);
        }
    }

    const auto threadsBefore = SampleThreads();
    const double cpuStart = SelfCpuMs() / 1e3;
    const auto wallStart = Clock::now();
    const long long windowStart = NowUs();
    shadow->SetWindow(windowStart, windowStart + kWindowSeconds * 1000000LL);
    shadowAudio->SetWindow(windowStart, windowStart + kWindowSeconds * 1000000LL);
    std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
    const long long windowEnd = NowUs();
    const double cpu = SelfCpuMs() / 1e3 - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    figures.paths = Between(threadsBefore, SampleThreads());
    figures.shadow = shadow->Take();
    figures.shadowAudio = shadowAudio->Take();
    shadow.reset();
    shadowAudio.reset();
    if (!figures.shadow.ok || !figures.shadowAudio.ok)
    {
        figures.error = "the bare decode beside the road did not run";
        return figures;
    }
    for (auto& m : mirrors)
        figures.soundOutputs += m->audioTag.sounding ? 1 : 0;
    // The bare decode beside the road is not the road's.
    figures.cpuPerPhone = (cpu - figures.paths.runS[static_cast<int>(Path::Shadow)]) / wall / phones;
    for (int i = 0; i < kPaths; ++i)
    {
        figures.paths.runS[i] /= wall * phones;
        figures.paths.waitS[i] /= wall * phones;
    }
    std::vector<double> latencies, decodeMs, withStartUp, transportMs;
    for (auto& m : mirrors)
    {
        std::vector<std::pair<long long, long long>> window; // running number, sent
        for (const auto& line : sim.Lines("frames." + WideToUtf8(m->serial) + ".log"))
        {
            long long number = 0, sentUs = 0;
            if (std::sscanf(line.c_str(), "%lld %lld", &number, &sentUs) != 2 || sentUs > windowEnd)
                continue;
            if (sentUs >= windowStart)
                window.emplace_back(number, sentUs);
            else if (const long long arrived = m->arrivals.ArrivedAt(number); arrived >= 0)
                withStartUp.push_back(static_cast<double>(arrived - sentUs) / 1000.0);
        }
        // Late pictures of the window may still be on their way: a picture after the window's
        // last, or a long wait, ends it.
        if (!window.empty())
            m->arrivals.WaitRunning(window.back().first + 1, 10000);
        m->timedVideo.Window(windowStart, windowEnd, decodeMs, figures.decodeCpu);
        FILE* dump = nullptr;
        if (const char* path = std::getenv("VNSM_BENCH_DUMP"))
            dump = std::fopen(path, "a");
        for (const auto& [number, sentUs] : window)
        {
            ++figures.sent;
            const long long arrived = m->arrivals.ArrivedAt(number);
            if (dump)
            {
                long long pushUs = 0;
                int size = 0;
                double waitMs = 0, pushMs = 0;
                m->timedVideo.Brought(number, pushUs, size);
                m->timedVideo.Cause(number, waitMs, pushMs);
                std::fprintf(dump, "%s %lld %lld %lld %lld %d %.3f %.3f\n", WideToUtf8(m->serial).c_str(),
                             number, sentUs, pushUs - sentUs, arrived - sentUs, size, waitMs, pushMs);
            }
            if (arrived < 0)
                ++figures.lost;
            else
            {
                const double ms = static_cast<double>(arrived - sentUs) / 1000.0;
                latencies.push_back(ms);
                long long pushUs = 0;
                int size = 0;
                if (m->timedVideo.Brought(number, pushUs, size))
                    transportMs.push_back(static_cast<double>(pushUs - sentUs) / 1000.0);
                double waitMs = 0, pushMs = 0;
                if (ms > lateMs && m->timedVideo.Cause(number, waitMs, pushMs))
                {
                    if (waitMs >= 2)
                        ++figures.lateScheduler;
                    else if (pushMs > lateMs)
                        ++figures.lateDecode;
                    else
                        ++figures.lateQueued;
                }
            }
        }
        if (dump)
            std::fclose(dump);
    }
    withStartUp.insert(withStartUp.end(), latencies.begin(), latencies.end());
    figures.p99WithStartUpMs = Percentile(withStartUp, 99);
    mirrors.clear();
    if (latencies.empty())
    {
        figures.error = "no picture in the window";
        return figures;
    }
    figures.transportP50Ms = Percentile(transportMs, 50);
    figures.transportP99Ms = Percentile(transportMs, 99);
    figures.decodeP50Ms = Percentile(decodeMs, 50);
    figures.decodeP99Ms = Percentile(decodeMs, 99);
    figures.decodeCpu /= wall * phones;
    figures.p50Ms = Percentile(latencies, 50);
    figures.p99Ms = Percentile(latencies, 99);
    return figures;
}

void BM_AndroidUsbRoad1080p60(benchmark::State& state)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    TestMedia::QuietFFmpegLog();
    const int phones = static_cast<int>(state.range(0));
    // In the same run as the road, on the same cores.
    const Bare bare = MeasureBare();
    if (!bare.ok)
    {
        state.SkipWithError("the bare decode did not run");
        return;
    }
    RoadFigures f;
    for (auto _ : state)
    {
        f = RunRoad(phones, bare.p99Ms + 2);
        if (!f.error.empty())
        {
            state.SkipWithError(f.error.c_str());
            return;
        }
    }
    const double window = static_cast<double>(kWindowSeconds);
    auto& c = state.counters;
    c["our_cores"] = g_cores.RoadCount();
    c["sent"] = static_cast<double>(f.sent);
    c["lost"] = static_cast<double>(f.lost);
    c["sound_outputs"] = f.soundOutputs;
    c["fps_per_phone"] = static_cast<double>(f.sent) / phones / window;
    c["latency_p50_ms"] = f.p50Ms;
    c["latency_p99_ms"] = f.p99Ms;
    c["p99_with_startup_ms"] = f.p99WithStartUpMs;
    c["late_scheduler"] = static_cast<double>(f.lateScheduler);
    c["late_decode"] = static_cast<double>(f.lateDecode);
    c["late_queued"] = static_cast<double>(f.lateQueued);
    c["bare_p50_ms"] = bare.p50Ms;
    c["bare_p99_ms"] = bare.p99Ms;
    c["p50_over_bare_ms"] = f.p50Ms - bare.p50Ms;
    c["p99_over_bare_ms"] = f.p99Ms - bare.p99Ms;
    c["cpu_per_phone"] = f.cpuPerPhone;
    c["bare_video_cpu"] = bare.videoCpuAt60;
    c["bare_audio_cpu"] = bare.audioCpu;
    c["bare_unpaced_video_cpu"] = bare.unpacedVideoCpuAt60;
    c["cpu_vs_bare"] = f.cpuPerPhone / (bare.videoCpuAt60 + bare.audioCpu);
    c["road_cpu_vs_bare"] =
        (f.cpuPerPhone - f.paths.runS[static_cast<int>(Path::Render)]) / (bare.videoCpuAt60 + bare.audioCpu);
    const auto& p = f.paths;
    c["video_cpu"] = p.runS[static_cast<int>(Path::Video)];
    c["video_vs_bare"] = p.runS[static_cast<int>(Path::Video)] / bare.videoCpuAt60;
    c["audio_cpu"] = p.runS[static_cast<int>(Path::Audio)];
    if (bare.audioCpu > 0)
        c["audio_vs_bare"] = p.runS[static_cast<int>(Path::Audio)] / bare.audioCpu;
    c["render_cpu"] = p.runS[static_cast<int>(Path::Render)];
    c["other_cpu"] = p.runS[static_cast<int>(Path::Other)];
    if (f.sent > 0)
        c["pump_wait_us"] =
            p.waitS[static_cast<int>(Path::Video)] * phones * window * 1e6 / (static_cast<double>(f.sent));
    c["road_decode_p50_ms"] = f.decodeP50Ms;
    c["road_decode_p99_ms"] = f.decodeP99Ms;
    c["road_decode_cpu"] = f.decodeCpu;
    c["road_decode_vs_bare"] = f.decodeCpu / bare.videoCpuAt60;
    c["road_transport_p50_ms"] = f.transportP50Ms;
    c["road_transport_p99_ms"] = f.transportP99Ms;
    const auto& s = f.shadow;
    const double shadowP50 = Percentile(s.latencyMs, 50), shadowP99 = Percentile(s.latencyMs, 99);
    c["shadow_p50_ms"] = shadowP50;
    c["shadow_p99_ms"] = shadowP99;
    c["shadow_decode_p50_ms"] = Percentile(s.decodeMs, 50);
    c["shadow_decode_p99_ms"] = Percentile(s.decodeMs, 99);
    c["shadow_transport_p50_ms"] = Percentile(s.transportMs, 50);
    c["shadow_transport_p99_ms"] = Percentile(s.transportMs, 99);
    c["shadow_wake_p99_ms"] = Percentile(f.shadowAudio.wakeMs, 99);
    c["p50_over_shadow_ms"] = f.p50Ms - shadowP50;
    c["p99_over_shadow_ms"] = f.p99Ms - shadowP99;
    c["shadow_video_cpu"] = s.cpu;
    c["shadow_audio_cpu"] = f.shadowAudio.cpu;
    c["audio_vs_shadow"] = p.runS[static_cast<int>(Path::Audio)] / f.shadowAudio.cpu;
    // Its share of pictures late by the road's measure, scaled to the road's picture count: how
    // many late pictures the load alone would make, beside the road's late_* sum.
    if (!s.latencyMs.empty())
        c["late_shadow"] =
            static_cast<double>(std::count_if(s.latencyMs.begin(), s.latencyMs.end(),
                                              [&](double ms) { return ms > bare.p99Ms + 2; })) *
            static_cast<double>(f.sent) / static_cast<double>(s.latencyMs.size());
    c["cpu_vs_shadow"] = f.cpuPerPhone / (s.cpu + f.shadowAudio.cpu);
    c["road_cpu_vs_shadow"] =
        (f.cpuPerPhone - f.paths.runS[static_cast<int>(Path::Render)]) / (s.cpu + f.shadowAudio.cpu);
    c["road_decode_vs_shadow"] = f.decodeCpu / s.decodeCpu;
    c["ttfp_ms"] = f.ttfpMs;
    c["ttfp_decode_ms"] = f.ttfpDecodeMs;
    c["ttfp_push_ms"] = f.pushMs;
    c["ttfp_reverse_ms"] = f.reverseMs;
    c["ttfp_server_ms"] = f.serverMs;
    c["ttfp_accept_ms"] = f.acceptMs;
    c["ttfp_sockets_ms"] = f.ttfpSocketsMs;
    c["ttfp_phone_ms"] = f.ttfpPhoneMs;
    c["ttfp_ours_ms"] = f.ttfpOursMs;
    const std::string what =
        "Android road, " + std::to_string(phones) + (phones == 1 ? " phone: " : " phones: ");
    BenchFigure(what + "ours in the first picture (written -> in the cache)", phones == 1 ? "<= 50 ms" : "-",
                f.ttfpOursMs, 1, "ms");
    BenchFigure(what + "CPU per phone / the paced decode beside it", "no worse than 1.04-1.12",
                f.cpuPerPhone / (s.cpu + f.shadowAudio.cpu), 2, "x");
    BenchFigure(what + "latency p99 over the paced decode's", "-", f.p99Ms - shadowP99, 1, "ms");
    BenchFigure(what + "pictures lost", "-", static_cast<double>(f.lost), 0, "of " + std::to_string(f.sent));
}
BENCHMARK(BM_AndroidUsbRoad1080p60)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Every thread this process starts inherits its cores, the simulated adb too; the phones move
    // themselves to theirs.
    if (!g_cores.Apply(true))
        return 1;
    std::printf("%s\n", g_cores.Describe().c_str());
    TestMedia::QuietFFmpegLog();
    Clip(); // encoded once, before anything is measured
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
