#pragma once
// A private platform root with a simulated USB device tree in it ("sys"), which the test fills.
#include "tests/support/FakeUsbSysfs.h"
#include "tests/support/PlatformRootFixture.h"

#include <memory>

class UsbSysfsFixture : public PlatformRootFixture
{
protected:
    void SetUp() override;
    // The tree goes before the root that holds it.
    void TearDown() override;

    std::unique_ptr<vnsm_test::FakeUsbSysfs> m_sysfs;
};
