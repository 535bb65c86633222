/*
 * Checks how the platform folders are chosen from the environment. Each table row is put into
 * three variables through scoped guards, and the lookups are compared with one expected folder,
 * alone and with a relative path joined by a slash. The variables belong to the whole process, so
 * the guards put the old values back before the next row starts.
 */
#include "platform/win/PlatformRoot.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace
{
// Sets or clears an environment variable for one scope.
class EnvValue
{
public:
    EnvValue(const char* name, std::optional<std::string> value) : m_name(name)
    {
        // Copied into a string at once, because the pointer from getenv may go stale at the setenv
        // or unsetenv below.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvValue()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Not copied, so the name must outlive the guard; the callers here pass string literals.
    const char* m_name;
    std::optional<std::string> m_old;
};
} // namespace

TEST(PlatformRoot, ComesFromTheEnvironmentOrTheUsersDataFolder)
{
    struct Case
    {
        std::optional<std::string> root, xdg, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/tmp/r", "/x", "/h", "/tmp/r"},
        {std::nullopt, "/x/data", "/h", "/x/data/VNScreenMirroring/platform"},
        {"", "/x/data", "/h", "/x/data/VNScreenMirroring/platform"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/VNScreenMirroring/platform"},
        // A relative XDG folder is ignored, as the XDG rules ask.
        {std::nullopt, "relative", "/home/u", "/home/u/.local/share/VNScreenMirroring/platform"},
    };
    for (const Case& c : cases)
    {
        EnvValue root("VNSM_PLATFORM_ROOT", c.root);
        EnvValue xdg("XDG_DATA_HOME", c.xdg);
        EnvValue home("HOME", c.home);
        EXPECT_EQ(PlatformRoot::Folder(), c.expected);
        EXPECT_EQ(PlatformRoot::Path("firewall/rules.json"), c.expected + "/firewall/rules.json");
    }
}

// The stores the elevated agent writes are found by both programs whatever their homes are.
TEST(PlatformRoot, MachineStoresIgnoreTheHomeFolder)
{
    struct Case
    {
        std::optional<std::string> root, xdg, home;
        std::string expected;
    };
    // An empty root counts as unset, and neither XDG_DATA_HOME nor HOME changes the answer:
    // /home/u and /root lead to the same folder.
    const Case cases[] = {
        {"/tmp/r", "/x", "/h", "/tmp/r"},
        {std::nullopt, "/x/data", "/home/u", "/var/lib/VNScreenMirroring"},
        {"", std::nullopt, "/root", "/var/lib/VNScreenMirroring"},
    };
    for (const Case& c : cases)
    {
        EnvValue root("VNSM_PLATFORM_ROOT", c.root);
        EnvValue xdg("XDG_DATA_HOME", c.xdg);
        EnvValue home("HOME", c.home);
        EXPECT_EQ(PlatformRoot::MachineFolder(), c.expected);
        EXPECT_EQ(PlatformRoot::MachinePath("firewall/rules.json"), c.expected + "/firewall/rules.json");
    }
}
