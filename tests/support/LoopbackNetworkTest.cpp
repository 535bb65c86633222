/*
 * Enters a private network namespace before replacing the program's adapter source, and puts the
 * replaced source back once the test has ended.
 */
#include "tests/support/LoopbackNetworkTest.h"

#include "tests/support/LoopbackAdapters.h"
#include "tests/support/NetNamespace.h"

namespace vnsm_test
{
void LoopbackNetworkTest::SetUp()
{
    std::string why;
    if (!EnterNetNamespace(&why))
        GTEST_SKIP() << "no network namespace: " << why;
    m_previous = NetAdapters::SetSource(LoopbackAdapters);
}

void LoopbackNetworkTest::TearDown()
{
    NetAdapters::SetSource(m_previous);
}
} // namespace vnsm_test
