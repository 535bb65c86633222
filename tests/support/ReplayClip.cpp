/*
 * Encodes a numbered video clip and stores it in a flat binary file. The file holds the 8-byte
 * magic, then width, height, fps and picture count at 4 bytes each, then the config packet and the
 * pictures. Save and Load must walk these fields in the same order, as nothing in the file labels
 * them.
 */
#include "tests/support/ReplayClip.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace TestMedia
{
namespace
{
constexpr char kMagic[8] = {'V', 'N', 'S', 'M', 'C', 'L', 'I', 'P'};
constexpr std::uint32_t kMaxPacket = 64u << 20;

template <typename T> void Put(std::ofstream& out, T value)
{
    // Writes the value's bytes in the machine's own byte order, one field at a time, so no struct
    // padding gets in.
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> bool Get(std::ifstream& in, T& value)
{
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

void PutPacket(std::ofstream& out, const MediaPacket& p)
{
    Put<std::int64_t>(out, p.pts);
    // Bit 0 marks a key frame and bit 1 a config packet, so a packet that is both stores 3. The
    // header before the data takes 8 + 1 + 4 = 13 bytes.
    Put<std::uint8_t>(out, static_cast<std::uint8_t>((p.key ? 1 : 0) | (p.config ? 2 : 0)));
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(p.data.size()));
    out.write(reinterpret_cast<const char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
}

bool GetPacket(std::ifstream& in, MediaPacket& p)
{
    std::uint8_t flags = 0;
    std::uint32_t size = 0;
    // Get takes the width from the variable, so pts must stay 8 bytes wide to match PutPacket. The
    // size is checked before the resize, so a damaged file cannot demand a huge buffer.
    if (!Get(in, p.pts) || !Get(in, flags) || !Get(in, size) || size > kMaxPacket)
        return false;
    p.key = flags & 1;
    p.config = flags & 2;
    p.data.resize(size);
    return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(p.data.data()), size));
}
} // namespace

bool ReplayClip::Encode(const VideoOptions& options, int count, ReplayClip& clip, std::string* why)
{
    auto gen = VideoGenerator::Create(options, why);
    if (!gen)
        return false;
    clip.width = options.width;
    clip.height = options.height;
    clip.fps = options.fps;
    clip.config = gen->ConfigPacket();
    clip.pictures = gen->EncodeAll(count);
    // A short clip would break the numbering 0..count-1, so it counts as failure.
    if (static_cast<int>(clip.pictures.size()) != count)
    {
        if (why)
            *why = "the encoder gave " + std::to_string(clip.pictures.size()) + " packets for " +
                   std::to_string(count) + " pictures";
        return false;
    }
    return true;
}

bool ReplayClip::Save(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(kMagic, sizeof kMagic);
    Put<std::int32_t>(out, width);
    Put<std::int32_t>(out, height);
    Put<std::int32_t>(out, fps);
    Put<std::uint32_t>(out, static_cast<std::uint32_t>(pictures.size()));
    PutPacket(out, config);
    for (const auto& p : pictures)
        PutPacket(out, p);
    // Flushing here makes a late write error show in the returned state.
    out.flush();
    return static_cast<bool>(out);
}

bool ReplayClip::Load(const std::string& path, ReplayClip& clip)
{
    std::ifstream in(path, std::ios::binary);
    char magic[sizeof kMagic] = {};
    std::uint32_t count = 0;
    // The limits on count are checked before the vector is sized from it. On failure the clip may
    // be partly filled.
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        !Get(in, clip.width) || !Get(in, clip.height) || !Get(in, clip.fps) || !Get(in, count) ||
        clip.fps <= 0 || count == 0 || count > 100000 || !GetPacket(in, clip.config))
        return false;
    clip.pictures.resize(count);
    for (auto& p : clip.pictures)
        if (!GetPacket(in, p))
            return false;
    return true;
}
} // namespace TestMedia
