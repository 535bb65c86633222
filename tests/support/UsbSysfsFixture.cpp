/*
 * Gives each test a fresh simulated USB tree, built after the base fixture's setup.
 */
#include "tests/support/UsbSysfsFixture.h"

void UsbSysfsFixture::SetUp()
{
    PlatformRootFixture::SetUp();
    m_sysfs = std::make_unique<vnsm_test::FakeUsbSysfs>(PathIn("sys"));
}

void UsbSysfsFixture::TearDown()
{
    m_sysfs.reset();
    PlatformRootFixture::TearDown();
}
