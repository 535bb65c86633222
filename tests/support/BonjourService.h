#pragma once
// "Bonjour Service" in the service table under the platform root (VNSM_PLATFORM_ROOT), for tests
// of windows whose iPhone page checks it at start-up.
#include "platform/win/ServiceTable.h"

#include <gtest/gtest.h>

namespace vnsm_test
{
inline void PutBonjourService(DWORD state, int startSteps = 0)
{
    ServiceTableEntry entry;
    entry.record.name = L"Bonjour Service";
    entry.record.displayName = L"Bonjour Service";
    entry.record.state = state;
    entry.startSteps = startSteps;
    ASSERT_EQ(CServiceTable().Put(entry), 0u);
}
} // namespace vnsm_test
