#pragma once
// A fresh, private platform root (VNSM_PLATFORM_ROOT) for each test, removed afterwards, so the
// file-backed stores never touch the user's data and parallel tests never meet.
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

class PlatformRootFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The root folder, and a path inside it.
    std::string Root() const { return m_root->Path().string(); }
    std::string PathIn(const std::string& relative) const { return (m_root->Path() / relative).string(); }

private:
    std::unique_ptr<ScratchDir> m_root;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// The full path of a program of the build's bin folder (helpers and tools).
std::wstring BuiltProgram(const std::string& name);
