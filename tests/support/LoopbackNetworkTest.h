#pragma once
// A test in a network of its own with only loopback up, which the program is given as the PC's
// one adapter. A test the system cannot give a network is skipped: a fixture that extends
// SetUp returns when IsSkipped() after calling this one.
#include "utility/NetAdapter.h"

#include <gtest/gtest.h>

namespace vnsm_test
{
class LoopbackNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

private:
    NetAdapters::Source m_previous;
};
} // namespace vnsm_test
