/*
 * Maps the kit's cursor names to SDL system cursors and shows them, creating each shape when first
 * needed. The name shown last and the cursors made are plain globals without a lock.
 */
#include "platform/soui/sdl/SdlCursor.h"

#include <SDL2/SDL.h>

#include <map>

namespace SOUI
{
namespace SdlCursor
{
namespace
{
SStringW g_current = L"arrow";
// Made once per shape and kept until video stops.
std::map<SDL_SystemCursor, SDL_Cursor*> g_made;

SDL_SystemCursor SystemCursorOf(const SStringW& name)
{
    static const std::map<SStringW, SDL_SystemCursor> kNames = {
        {L"hand", SDL_SYSTEM_CURSOR_HAND},         {L"ibeam", SDL_SYSTEM_CURSOR_IBEAM},
        {L"sizewe", SDL_SYSTEM_CURSOR_SIZEWE},     {L"sizens", SDL_SYSTEM_CURSOR_SIZENS},
        {L"sizenwse", SDL_SYSTEM_CURSOR_SIZENWSE}, {L"sizenesw", SDL_SYSTEM_CURSOR_SIZENESW},
    };
    auto it = kNames.find(name);
    return it == kNames.end() ? SDL_SYSTEM_CURSOR_ARROW : it->second;
}
} // namespace

void Show(const SStringW& name)
{
    const SDL_SystemCursor id = SystemCursorOf(name);
    // Unknown names collapse to "arrow", so going from one unknown name to another returns early.
    const SStringW shown = id == SDL_SYSTEM_CURSOR_ARROW ? SStringW(L"arrow") : name;
    if (shown == g_current)
        return;
    g_current = shown;
    // A failed creation leaves null in the map, so a later change to this shape tries again.
    SDL_Cursor*& cursor = g_made[id];
    if (!cursor)
        cursor = SDL_CreateSystemCursor(id);
    if (cursor)
        SDL_SetCursor(cursor);
}

void Forget()
{
    for (auto& [id, cursor] : g_made)
        if (cursor)
            SDL_FreeCursor(cursor);
    g_made.clear();
    // Without this, showing the same shape after a restart of video would return early.
    g_current = L"arrow";
}

SStringW Current()
{
    return g_current;
}
} // namespace SdlCursor
} // namespace SOUI
