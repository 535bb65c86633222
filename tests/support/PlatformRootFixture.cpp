/*
 * Points VNSM_PLATFORM_ROOT at a scratch folder during a test and puts the former value back
 * before that folder is released.
 */
#include "tests/support/PlatformRootFixture.h"

#include <cstdlib>

void PlatformRootFixture::SetUp()
{
    m_root = std::make_unique<ScratchDir>();
    if (const char* previous = std::getenv("VNSM_PLATFORM_ROOT"))
    {
        // Copied, since the setenv below may invalidate the pointer getenv gave.
        m_previous = previous;
        m_hadPrevious = true;
    }
    setenv("VNSM_PLATFORM_ROOT", Root().c_str(), 1);
}

void PlatformRootFixture::TearDown()
{
    if (m_hadPrevious)
        setenv("VNSM_PLATFORM_ROOT", m_previous.c_str(), 1);
    else
        unsetenv("VNSM_PLATFORM_ROOT");
    m_root.reset();
}

std::wstring BuiltProgram(const std::string& name)
{
    const char* dir = std::getenv("VNSM_BIN_DIR");
    return Utf8ToWide(std::string(dir ? dir : VNSM_BIN_DIR) + "/" + name);
}
