#pragma once
#include <string>
#include <vector>

namespace FakePhone
{
// "fake-phone airplay key=value...": a simulated iPhone mirroring to the AirPlay stand-in.
int RunAirPlay(const std::vector<std::string>& args);
} // namespace FakePhone
