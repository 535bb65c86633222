#pragma once
// The PC keyboard's state for an Android connection, as the window system reports it for the
// input message being handled.
#include "mirror/android/IKeyState.h"

class KitKeyState : public Android::IKeyState
{
public:
    bool IsKeyDown(int virtualKey) override;
    bool IsKeyToggled(int virtualKey) override;
};
