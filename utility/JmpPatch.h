#pragma once
// Redirects a function of this process by writing a 5-byte relative jump (0xE9 + 32-bit
// displacement) over its first bytes, from construction until destruction. On x86-64 such a jump
// reaches only +/-2 GiB, so a detour farther away is refused rather than written wrong. Calls the
// compiler inlined or made directly into a copy of the code are not redirected; use it on functions
// reached through their address. Not thread-safe: nothing may run the target while it is patched.
#include <cstdint>

class JmpPatch
{
public:
    JmpPatch(void* target, void* detour);
    ~JmpPatch();
    JmpPatch(const JmpPatch&) = delete;
    JmpPatch& operator=(const JmpPatch&) = delete;

    // Write the jump, or the original bytes, over the target; false when nothing was written.
    bool Apply();
    bool Restore();

private:
    bool Write(const std::uint8_t* bytes);

    std::uint8_t* m_target = nullptr;
    void* m_detour = nullptr;
    std::uint8_t m_saved[5] = {};
    std::uint8_t m_patch[5] = {};
    bool m_reachable = false;
};
