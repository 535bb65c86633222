#include "platform/soui/core/SImeText.h"

namespace SOUI
{
namespace
{
// Input runs on the UI thread: one composition per thread.
thread_local SStringW t_composition;
} // namespace

void SetImeCompositionText(const SStringW& text)
{
    t_composition = text;
}

SStringW GetImeCompositionText()
{
    return t_composition;
}
} // namespace SOUI
