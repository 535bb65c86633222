// The video socket of an Android phone: the first byte picks the header form (capture server or
// companion app), the rest is what the phone sends: the stream header, then packets.
#include "fuzz/FuzzSocket.h"
#include "mirror/android/AndroidPlayVideoStream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    FuzzSocket::Pair pair = FuzzSocket::Feed(data + 1, size - 1);
    if (pair.reader < 0)
        return 0;
    {
        AndroidPlayVideoStream stream;
        if (stream.ReadHeader(CTcpSocket(pair.reader), (data[0] & 1) != 0))
        {
            // No sinks: the pump reads and drops every packet until the stream ends.
            stream.Start();
            stream.Stop();
        }
    }
    FuzzSocket::Close(pair);
    return 0;
}
