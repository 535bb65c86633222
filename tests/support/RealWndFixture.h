#pragma once
// Headless tests of real windows in kit hosts: the kit, the real-window classes, and an
// application whose real-window handler records what it is asked.
#include "platform/soui/core/SApplication.h"
#include "tests/support/KitFixture.h"
#include "tests/support/RealWndRig.h"

#include <gtest/gtest.h>

class RealWndFixture : public ::testing::Test
{
protected:
    explicit RealWndFixture(bool manualClock = true) : kit(manualClock) {}
    void SetUp() override
    {
        ASSERT_TRUE(kit.Started());
        RegisterRealWndClasses();
        app.SetRealWndHandler(handler);
    }
    void TearDown() override { app.SetRealWndHandler(nullptr); }

    KitFixture kit;
    SOUI::SApplication app;
    SOUI::CAutoRefPtr<FakeRealWndHandler> handler = MakeHandler();
};
