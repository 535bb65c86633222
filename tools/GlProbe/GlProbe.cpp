// Tells whether this machine's GL rasterises on the CPU, by its exit code: 0 on a GPU, 10 on the
// CPU, 11 when there is no GL renderer at all, 1 when SDL's video does not start. The program
// asks it before a window of pictures takes a renderer, so that it never loads a GL driver it
// will not use.
#include "platform/soui/sdl/SdlGlProbe.h"

#include <SDL2/SDL.h>

#include <unistd.h>

int main()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    int code = SOUI::SdlGlProbe::kExitNoGl;
    SDL_Window* window = SDL_CreateWindow("GlProbe", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer)
    {
        SDL_RendererInfo info{};
        const bool gl = SDL_GetRendererInfo(renderer, &info) == 0 && !(info.flags & SDL_RENDERER_SOFTWARE);
        if (gl)
            code = SOUI::SdlGlOnCpu(renderer) ? SOUI::SdlGlProbe::kExitCpu : SOUI::SdlGlProbe::kExitGpu;
    }
    // Answered: no teardown. Unloading a GL driver is where drivers (and, in a checked build, the
    // leak scan at exit) fail, and a window waits for this exit; the X server and the kernel free
    // what is left.
    _exit(code);
}
