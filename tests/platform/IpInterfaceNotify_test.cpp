// IPv4 interface changes in the test's own network: what the watcher reports for an address and a
// carrier, the address table and the interface rows it is read with.
#include "platform/win/IpHelper.h"

#include "tests/support/NetNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <net/if.h>
#include <vector>

namespace
{
struct Change
{
    MIB_NOTIFICATION_TYPE type;
    bool withRow;
    NET_IFINDEX index;
    bool connected;
};

// Every change the watcher reports, for the test thread to wait on.
struct Changes
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Change> seen;

    static void Callback(void* context, MIB_IPINTERFACE_ROW* row, MIB_NOTIFICATION_TYPE type)
    {
        auto* self = static_cast<Changes*>(context);
        std::lock_guard<std::mutex> g(self->lock);
        self->seen.push_back(Change{type, row != nullptr, row ? row->InterfaceIndex : 0, row && row->Connected});
        self->changed.notify_all();
    }

    // Waits for a report of that type for the interface, with its connected state.
    bool WaitFor(MIB_NOTIFICATION_TYPE type, NET_IFINDEX index, bool connected)
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(20),
                                [&]
                                {
                                    for (const Change& c : seen)
                                        if (c.type == type && c.withRow && c.index == index && c.connected == connected)
                                            return true;
                                    return false;
                                });
    }
};

int Ip(const std::string& args)
{
    return std::system(("ip " + args + " >/dev/null 2>&1").c_str());
}

class IpInterfaceNotify : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!vnsm_test::EnterNetNamespace(&why))
            GTEST_SKIP() << "no network namespace: " << why;
        // No IPv6, so no address comes by itself; a cable whose two ends are both in this network.
        std::ofstream("/proc/sys/net/ipv6/conf/default/disable_ipv6") << "1";
        ASSERT_EQ(Ip("link add vnsm0 type veth peer name vnsm1"), 0);
        ASSERT_EQ(Ip("link set vnsm1 up"), 0);
        ASSERT_EQ(Ip("link set vnsm0 up"), 0);
        index = if_nametoindex("vnsm0");
        ASSERT_NE(index, 0u);
    }
    NET_IFINDEX index = 0;
};
} // namespace

TEST_F(IpInterfaceNotify, AnAddressAndTheCarrierAreReportedUntilCancelled)
{
    Changes changes;
    HANDLE handle = INVALID_HANDLE_VALUE;
    ASSERT_EQ(NotifyIpInterfaceChange(AF_INET, &Changes::Callback, &changes, TRUE, &handle), NO_ERROR);
    {
        std::unique_lock<std::mutex> g(changes.lock);
        ASSERT_TRUE(changes.changed.wait_for(g, std::chrono::seconds(20), [&] { return !changes.seen.empty(); }));
        EXPECT_EQ(changes.seen.front().type, MibInitialNotification);
        EXPECT_FALSE(changes.seen.front().withRow);
    }

    ASSERT_EQ(Ip("addr add 10.9.8.7/24 dev vnsm0"), 0);
    EXPECT_TRUE(changes.WaitFor(MibAddInstance, index, true));

    // The address table: a size query first, then the addresses with their interfaces.
    ULONG size = 0;
    ASSERT_EQ(GetIpAddrTable(nullptr, &size, FALSE), ERROR_INSUFFICIENT_BUFFER);
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    ULONG small = size - 1;
    EXPECT_EQ(GetIpAddrTable(table, &small, FALSE), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(GetIpAddrTable(table, &size, FALSE), NO_ERROR);
    bool found = false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        found = found || (table->table[i].dwIndex == index && table->table[i].dwAddr == inet_addr("10.9.8.7") &&
                          table->table[i].dwMask == inet_addr("255.255.255.0"));
    EXPECT_TRUE(found);

    MIB_IPINTERFACE_ROW row;
    row.Family = AF_INET;
    row.InterfaceIndex = index;
    ASSERT_EQ(GetIpInterfaceEntry(&row), NO_ERROR);
    EXPECT_EQ(row.Connected, 1);

    // The other end goes down: this end loses its carrier.
    ASSERT_EQ(Ip("link set vnsm1 down"), 0);
    EXPECT_TRUE(changes.WaitFor(MibParameterNotification, index, false));
    ASSERT_EQ(GetIpInterfaceEntry(&row), NO_ERROR);
    EXPECT_EQ(row.Connected, 0);

    ASSERT_EQ(Ip("addr del 10.9.8.7/24 dev vnsm0"), 0);
    EXPECT_TRUE(changes.WaitFor(MibDeleteInstance, index, false));

    EXPECT_EQ(CancelMibChangeNotify2(handle), NO_ERROR);
}

TEST_F(IpInterfaceNotify, WrongCallsAreRefused)
{
    Changes changes;
    HANDLE handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(NotifyIpInterfaceChange(AF_INET6, &Changes::Callback, &changes, FALSE, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NotifyIpInterfaceChange(AF_INET, nullptr, &changes, FALSE, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CancelMibChangeNotify2(INVALID_HANDLE_VALUE), ERROR_INVALID_HANDLE);

    MIB_IPINTERFACE_ROW gone;
    gone.InterfaceIndex = 999999;
    EXPECT_EQ(GetIpInterfaceEntry(&gone), ERROR_NOT_FOUND);
    EXPECT_EQ(GetIpAddrTable(nullptr, nullptr, FALSE), ERROR_INVALID_PARAMETER);
}
