#pragma once
// The PC keyboard's state at the moment an input message is handled, asked by Windows
// virtual-key code (platform/win/VirtualKeys.h). The input overlay of the UI layer implements it.

namespace Android
{

class IKeyState
{
public:
    virtual ~IKeyState() = default;
    virtual bool IsKeyDown(int virtualKey) = 0;
    // For Caps Lock and Num Lock: whether the lock is on.
    virtual bool IsKeyToggled(int virtualKey) = 0;
};

} // namespace Android
