#include "platform/soui/core/SImeText.h"

#include "platform/soui/sdl/SdlWindowSystem.h"

#include <map>

namespace SOUI
{
namespace
{
// Input runs on the UI thread: one composition per thread.
thread_local SStringW t_composition;
thread_local std::map<HWND, RECT> t_caretAreas;
} // namespace

void SetImeCompositionText(const SStringW& text)
{
    t_composition = text;
}

SStringW GetImeCompositionText()
{
    return t_composition;
}

void SetImeCaretArea(HWND host, const RECT& area)
{
    if (!IsWindow(host))
        return;
    // Windows gone since leave their entries: handles are never reused.
    std::erase_if(t_caretAreas, [](const auto& entry) { return !IsWindow(entry.first); });
    t_caretAreas[host] = area;
    SdlWindowSystem& system = SdlWindowSystem::Instance();
    if (system.IsStarted())
        system.SetTextInputArea(host, area);
}

bool GetImeCaretArea(HWND host, RECT& area)
{
    const auto it = t_caretAreas.find(host);
    if (it == t_caretAreas.end())
        return false;
    area = it->second;
    return true;
}
} // namespace SOUI
