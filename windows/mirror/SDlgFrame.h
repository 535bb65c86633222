#pragma once
// The mirror window of one device, owned by its play window. Until the mirror window is built it
// is only its window: no connection, no picture, so its mirroring never starts.
#include "ui/dialogs/SDlgBaseWnd.h"

class SDlgFrame : public SOUI::SDlgBaseWnd
{
public:
    // The first picture has arrived.
    bool IsMirrorStarted() const { return false; }
    // The name of the device shown; none without a connection.
    SOUI::SStringW GetDeviceName() const { return {}; }
};
