// A component library for tests: "SCreateInstance" makes a counted object, or nothing once
// VNSM_TEST_COMPONENT_FAIL is set.
#include "platform/soui/base/SObjRef.h"
#include "platform/win/WinTypes.h"

#include <cstdlib>

namespace
{
class Thing : public SOUI::TObjRefImpl<SOUI::IObjRef>
{
};
} // namespace

extern "C" __attribute__((visibility("default"))) BOOL SCreateInstance(SOUI::IObjRef** out)
{
    if (std::getenv("VNSM_TEST_COMPONENT_FAIL"))
        return FALSE;
    *out = new Thing;
    return TRUE;
}
