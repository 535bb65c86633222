/*
 * Checks the order in which AudioOpenChain offers rate and channel pairs for opening an audio
 * device. The requested rate comes first with falling channel counts, then 192000, 96000, 48000
 * and 44100, each starting again from the requested channels.
 */
#include "mirror/media/AudioOpenChain.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Walk(int rate, int channels)
{
    AudioOpenChain chain(rate, channels);
    std::string out;
    // The first pair is read before Next is called, since a new chain already stands on the
    // requested format.
    do
    {
        out += std::to_string(chain.Rate()) + "/" + std::to_string(chain.Channels()) + " ";
    } while (chain.Next());
    EXPECT_FALSE(chain.Next()) << "an ended chain stays ended";
    return out;
}
} // namespace

TEST(AudioOpenChain, TriesFewerChannelsThenOtherRates)
{
    struct Case
    {
        int rate, channels;
        std::string want;
    };
    // 48000/2 gives 5 rates with 2 channel counts, 10 tries; the requested rate is not skipped
    // when the list reaches it again. 3 channels go up to 6 before falling.
    const Case cases[] = {
        {48000, 2, "48000/2 48000/1 192000/2 192000/1 96000/2 96000/1 48000/2 48000/1 44100/2 44100/1 "},
        {44100, 6,
         "44100/6 44100/4 44100/2 44100/1 192000/6 192000/4 192000/2 192000/1 96000/6 96000/4 96000/2 "
         "96000/1 48000/6 48000/4 48000/2 48000/1 44100/6 44100/4 44100/2 44100/1 "},
        {22050, 1, "22050/1 192000/1 96000/1 48000/1 44100/1 "},
        {8000, 3,
         "8000/3 8000/6 8000/4 8000/2 8000/1 192000/3 192000/6 192000/4 192000/2 192000/1 96000/3 "
         "96000/6 96000/4 96000/2 96000/1 48000/3 48000/6 48000/4 48000/2 48000/1 44100/3 44100/6 "
         "44100/4 44100/2 44100/1 "},
        {48000, 8,
         "48000/8 48000/6 48000/4 48000/2 48000/1 192000/8 192000/6 192000/4 192000/2 192000/1 "
         "96000/8 96000/6 96000/4 96000/2 96000/1 48000/8 48000/6 48000/4 48000/2 48000/1 44100/8 "
         "44100/6 44100/4 44100/2 44100/1 "},
        {0, 0, "0/0 192000/0 96000/0 48000/0 44100/0 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Walk(c.rate, c.channels), c.want) << c.rate << "/" << c.channels;
}
