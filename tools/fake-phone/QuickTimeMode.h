#pragma once
#include <string>
#include <vector>

namespace FakePhone
{
// "fake-phone quicktime key=value...": a simulated iPhone on USB for the stand-in's QuickTime
// capture.
int RunQuickTime(const std::vector<std::string>& args);
} // namespace FakePhone
