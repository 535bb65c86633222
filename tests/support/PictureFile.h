#pragma once
// Pictures a test keeps for a person to look at: written as PNG into the test's output folder.
#include <string>

struct AVFrame;

namespace vnsm_test
{
// $VNSM_TEST_OUTPUT_DIR/<name>, else test-output/<name> in the build folder; created.
std::string TestOutputDir(const std::string& name);
// Converts a decoded picture to RGB and writes it as a PNG file; false when that failed.
bool WritePng(const AVFrame* frame, const std::string& path);
} // namespace vnsm_test
