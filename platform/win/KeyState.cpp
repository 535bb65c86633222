// Key states as the input path reports them. One table for the process: the program has one
// input thread (the UI thread), and workers only read it.
#include "platform/win/VirtualKeys.h"
#include "platform/win/WinUser.h"

#include <array>
#include <atomic>

namespace
{
constexpr std::uint8_t kDown = 0x80;
constexpr std::uint8_t kToggled = 0x01;

std::array<std::atomic<std::uint8_t>, 256>& Keys()
{
    static std::array<std::atomic<std::uint8_t>, 256> keys{};
    return keys;
}

void Set(int vk, bool down)
{
    std::atomic<std::uint8_t>& k = Keys()[static_cast<std::size_t>(vk)];
    std::uint8_t old = k.load();
    std::uint8_t now = 0;
    do
    {
        // Each press (not each auto-repeat) flips the toggle bit, as for Caps Lock.
        const bool press = down && !(old & kDown);
        now = static_cast<std::uint8_t>((down ? kDown : 0) | ((old & kToggled) ^ (press ? kToggled : 0)));
    } while (!k.compare_exchange_weak(old, now));
}

bool Down(int vk)
{
    return (Keys()[static_cast<std::size_t>(vk)].load() & kDown) != 0;
}
} // namespace

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    const std::uint8_t k = Keys()[static_cast<std::size_t>(virtualKey)].load();
    return static_cast<SHORT>(((k & kDown) ? 0x8000 : 0) | (k & kToggled));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    return static_cast<SHORT>(GetKeyState(virtualKey) & 0x8000);
}

namespace MessageCore
{
void SetKeyDown(int virtualKey, bool down)
{
    if (virtualKey <= 0 || virtualKey > 255)
        return;
    Set(virtualKey, down);
    // The shared Shift, Ctrl and Alt keys are down while either side is.
    const struct
    {
        int left, right, shared;
    } pairs[] = {{VK_LSHIFT, VK_RSHIFT, VK_SHIFT}, {VK_LCONTROL, VK_RCONTROL, VK_CONTROL}, {VK_LMENU, VK_RMENU, VK_MENU}};
    for (const auto& p : pairs)
        if (virtualKey == p.left || virtualKey == p.right)
            Set(p.shared, Down(p.left) || Down(p.right));
}

void ResetKeyStates()
{
    for (auto& k : Keys())
        k.store(0);
}
} // namespace MessageCore
