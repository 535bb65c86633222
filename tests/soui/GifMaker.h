/*
 * Builds a looping GIF byte by byte: header, palette and loop block once, then a delay block, a
 * descriptor and packed pixel codes for each frame. Every frame needs 16 pixels with values 0 to
 * 3, because 4 and 5 are the clear and end codes, and delaysCs needs an entry for each frame.
 */
#pragma once
// Test pictures: small GIF animations made in memory.
#include "platform/soui/base/SBase.h"

#include <vector>

namespace SOUI::TestPictures
{
// A GIF of 4x4 frames in four colours, written without compression: a clear code before every
// two pixels keeps the codes at three bits.
inline std::vector<BYTE> MakeGif(const std::vector<std::vector<BYTE>>& frames,
                                 const std::vector<int>& delaysCs)
{
    std::vector<BYTE> g = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0xF1, 0, 0};
    const BYTE palette[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    g.insert(g.end(), palette, palette + 12);
    const BYTE loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                         'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    g.insert(g.end(), loop, loop + sizeof loop);
    for (size_t f = 0; f < frames.size(); ++f)
    {
        const int d = delaysCs[f];
        const BYTE gce[] = {0x21, 0xF9, 4, 0x04, static_cast<BYTE>(d & 0xFF), static_cast<BYTE>(d >> 8),
                            0,    0};
        g.insert(g.end(), gce, gce + sizeof gce);
        const BYTE desc[] = {0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0};
        g.insert(g.end(), desc, desc + sizeof desc);
        std::vector<BYTE> data;
        uint32_t acc = 0;
        int bits = 0;
        auto put = [&](int code)
        {
            // Codes are packed from the lowest bit up: 4, 1, 1 gives 4 + 8 + 64 = 0x4C, with one
            // bit carried into the next byte.
            acc |= static_cast<uint32_t>(code) << bits;
            bits += 3;
            while (bits >= 8)
            {
                data.push_back(static_cast<BYTE>(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        for (size_t i = 0; i < frames[f].size(); ++i)
        {
            if (i % 2 == 0)
                put(4);
            put(frames[f][i]);
        }
        put(5);
        if (bits > 0)
            data.push_back(static_cast<BYTE>(acc & 0xFF));
        g.push_back(2); // minimum code size
        // The length must fit one byte: 16 pixels, 8 clears and an end code take 75 bits, so 10
        // bytes.
        g.push_back(static_cast<BYTE>(data.size()));
        g.insert(g.end(), data.begin(), data.end());
        g.push_back(0);
    }
    g.push_back(0x3B);
    return g;
}
} // namespace SOUI::TestPictures
