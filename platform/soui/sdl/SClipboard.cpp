#include "platform/soui/sdl/SClipboard.h"

#include <SDL2/SDL.h>

namespace SOUI
{
bool SClipboard::SetText(const SStringW& text)
{
    return SDL_SetClipboardText(S_CW2A(text).c_str()) == 0;
}

SStringW SClipboard::GetText()
{
    char* text = SDL_GetClipboardText(); // an empty text, never null, when it holds none
    if (!text)
        return {};
    SStringW result = S_CA2W(text);
    SDL_free(text);
    return result;
}
} // namespace SOUI
