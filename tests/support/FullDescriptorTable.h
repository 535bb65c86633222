#pragma once
// This process at its descriptor limit: the soft limit is lowered to a little above the
// descriptors open now and the rest of the table is taken with copies of one, so that no open,
// socket or accept of any thread gets a descriptor until the test frees one. The copies go and
// the limit comes back with the object.
#include <sys/resource.h>
#include <vector>

namespace vnsm_test
{
class FullDescriptorTable
{
public:
    FullDescriptorTable();
    ~FullDescriptorTable();
    FullDescriptorTable(const FullDescriptorTable&) = delete;
    FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

    // Whether the table was filled (the last copy failed for want of a descriptor).
    bool IsFull() const { return m_full; }
    // Gives one descriptor back: the next descriptor anyone asks for takes it.
    void FreeOne();
    // Gives every copy and the limit back.
    void FreeAll();

private:
    rlimit m_limit{};
    bool m_lowered = false;
    bool m_full = false;
    std::vector<int> m_copies;
};
} // namespace vnsm_test
