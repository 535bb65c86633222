// The audio socket of an Android phone: the first byte picks the header form; the companion
// app's 12 header bytes come next, then the packets.
#include "fuzz/FuzzSocket.h"
#include "mirror/android/AndroidPlayAudioStream.h"
#include "mirror/android/AndroidStreamWire.h"
#include "mirror/media/FFmpeg.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool scrcpy = size >= 1 && (data[0] & 1) != 0;
    const std::size_t head = scrcpy ? 1 : 1 + Android::AUDIO_HEADER_SIZE_APP;
    if (size < head)
        return 0;
    FuzzSocket::Pair pair = FuzzSocket::Feed(data + head, size - head);
    if (pair.reader < 0)
        return 0;
    {
        Android::AndroidPlayAudioStream stream;
        const bool ok = scrcpy ? stream.SetScrcpyHeader(CTcpSocket(pair.reader), AV_CODEC_ID_PCM_S16LE)
                               : stream.ParseAppHeader(CTcpSocket(pair.reader), data + 1);
        if (ok)
        {
            stream.Start();
            stream.Stop();
        }
    }
    FuzzSocket::Close(pair);
    return 0;
}
