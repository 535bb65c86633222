#pragma once
// Dialog-kit tests of one mirror window under X (MirrorWindowRig.h): the kit starts on the rig's
// X server with the program's classes and the running message clock; the windows go before it.
// Header only: the dialog kit's fixture takes VNSM_UIRES_DIR from the test's own target.
#include "tests/support/MirrorWindowRig.h"
#include "tests/ui/dialogs/DialogKitFixture.h"

class MirrorWindowFixture : public DialogKitTest, public MirrorWindowRig
{
protected:
    explicit MirrorWindowFixture(int screenW = 1920, int screenH = 1080) : MirrorWindowRig(screenW, screenH)
    {
    }

    void BeforeKit() override
    {
        manualClock = false;
        RegisterProgramClassesAfterWebEngine(); // the real-window control and the input overlay
        StartX();
    }
    void TearDown() override
    {
        ReleaseWindows();
        DialogKitTest::TearDown();
        xvfb.reset();
    }
};
