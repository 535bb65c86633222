/*
 * Saves the target's first five bytes, builds the jump and writes it during construction;
 * destruction puts the saved bytes back. Apply and Restore both go through Write, which makes the
 * pages writable, copies and then resets their protection. The constructor reports no failure, but
 * calling Apply again does.
 */
#include "utility/JmpPatch.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// The protection of the mapping holding [begin, end), from /proc/self/maps; -1 when unknown or
// when the range spans mappings.
int ProtectionOf(std::uintptr_t begin, std::uintptr_t end)
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return -1;
    int prot = -1;
    char line[512];
    while (std::fgets(line, sizeof line, maps))
    {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) != 3)
            continue;
        if (begin < lo || begin >= hi)
            continue;
        if (end <= hi)
            prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                   (perms[2] == 'x' ? PROT_EXEC : 0);
        break;
    }
    std::fclose(maps);
    return prot;
}
} // namespace

JmpPatch::JmpPatch(void* target, void* detour)
    : m_target(static_cast<std::uint8_t*>(target)), m_detour(detour)
{
    if (!m_target)
        return;
    std::memcpy(m_saved, m_target, sizeof m_saved);
    // The displacement counts from the end of the 5-byte jump: target 0x1000 and detour 0x1100
    // give 0x1100 - 0x1005 = 0xFB, stored lowest byte first as FB 00 00 00.
    const std::intptr_t displacement =
        reinterpret_cast<std::intptr_t>(detour) - (reinterpret_cast<std::intptr_t>(m_target) + 5);
    m_reachable = displacement >= INT32_MIN && displacement <= INT32_MAX;
    const std::int32_t rel = static_cast<std::int32_t>(displacement);
    m_patch[0] = 0xE9;
    for (int i = 0; i < 4; ++i)
        m_patch[1 + i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(rel) >> (8 * i)) & 0xFF);
    Apply();
}

JmpPatch::~JmpPatch()
{
    Restore();
    m_target = nullptr;
    m_detour = nullptr;
}

bool JmpPatch::Apply()
{
    return m_reachable && Write(m_patch);
}

bool JmpPatch::Restore()
{
    return Write(m_saved);
}

bool JmpPatch::Write(const std::uint8_t* bytes)
{
    if (!m_target)
        return false;
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(m_target);
    const std::uintptr_t pageBegin = first & ~(pageSize - 1);
    // mprotect works on whole pages. With 4096-byte pages a target at 0x1FFE ends in the next
    // page, so 0x1000 to 0x3000 is opened.
    const std::uintptr_t pageEnd = (first + 5 + pageSize - 1) & ~(pageSize - 1);
    // Read before mprotect changes it; when unknown, the usual protection of code is assumed.
    int previous = ProtectionOf(first, first + 5);
    if (previous < 0)
        previous = PROT_READ | PROT_EXEC;
    void* pages = reinterpret_cast<void*>(pageBegin);
    // Execution stays allowed because other code on these pages may run during the write.
    if (mprotect(pages, pageEnd - pageBegin, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
        return false;
    std::memcpy(m_target, bytes, 5);
    __builtin___clear_cache(reinterpret_cast<char*>(m_target), reinterpret_cast<char*>(m_target) + 5);
    mprotect(pages, pageEnd - pageBegin, previous);
    return true;
}
