#pragma once
// A fresh, private platform root (VNSM_PLATFORM_ROOT) for each test, removed afterwards, so the
// file-backed stores never touch the user's data and parallel tests never meet.
#include <gtest/gtest.h>
#include <string>
#include <vector>

class PlatformRootFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The root folder, and a path inside it.
    const std::string& Root() const { return m_root; }
    std::string PathIn(const std::string& relative) const { return m_root + "/" + relative; }

private:
    std::string m_root;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Starts a helper program from the build's bin folder with the given arguments; the child
// inherits the environment. Returns its pid, or -1.
int StartHelperProgram(const std::string& name, const std::vector<std::string>& args);
// Waits for a helper started above; its exit status, or -1 when it did not exit normally.
int WaitHelperProgram(int pid);
