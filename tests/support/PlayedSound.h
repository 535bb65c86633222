#pragma once
// What a test reads back from SDL's disk sound driver: the raw 16-bit samples and the level of
// the stretches that hold sound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TestMedia
{
// The file's 16-bit native-order samples; empty when it is absent.
std::vector<std::int16_t> ReadS16File(const std::string& path);
// The level of the stretches of `window` samples (10 ms, interleaved) that hold sound: the
// upper quartile, since a stretch the device played only partly (a gap under load) can only be
// quieter than the tone. `stretches` counts them; 0 when none.
double PlayedLevel(const std::vector<std::int16_t>& samples, std::size_t window, std::size_t& stretches);
// Waits until the file holds `count` such stretches. The disk driver writes silence until sound
// reaches it, so the file's size says nothing of what was played on a busy machine.
bool WaitForPlayedSound(const std::string& path, std::size_t window, std::size_t count, int ms = 20000);
} // namespace TestMedia
