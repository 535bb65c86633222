#pragma once
// Whether the machine's GL rasterises on the CPU (llvmpipe and the like), asked of a child
// process (the GlProbe program beside this one): a GL driver, once loaded, stays in the process
// with its shader compiler (some 60 MB on llvmpipe) even when the window that needed it takes
// another renderer. Started as the first host of pictures is made, so the answer is ready, or
// nearly, by the time that window is first shown.
#include <SDL2/SDL.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace SOUI
{
// An opengl renderer whose driver rasterises on the CPU. Its context must be current on the
// calling thread (it is right after it was made).
bool SdlGlOnCpu(SDL_Renderer* renderer);
// SDL's own software renderer, or an opengl one whose driver rasterises on the CPU.
bool SdlRasterisesOnCpu(SDL_Renderer* renderer);

class SdlGlProbe
{
public:
    enum class Answer
    {
        Unknown, // no probe could tell (no program, it failed or was stuck)
        Gpu,
        Cpu, // or no GL at all: SDL's software renderer is what is left
    };
    // The probe program's exit codes.
    static constexpr int kExitGpu = 0, kExitCpu = 10, kExitNoGl = 11;

    static SdlGlProbe& Instance();
    // The kit chooses the renderer of a window of pictures: none is named (SDL_RENDER_DRIVER)
    // and SDL's video runs on a window system that may have GL.
    static bool Chooses();
    // Starts the probe once per process where the kit chooses; later calls, and calls from
    // another thread than the UI thread, do nothing. VNSM_GLPROBE names another program.
    void Start();
    // The probe's answer, waited for as long as the probe works: on a busy machine it takes long,
    // and loading GL here instead would take as long. A probe that got no time on a CPU over a
    // whole stallMs (stuck in a graphics driver), or far more than a probe needs (spinning in
    // one), is ended.
    Answer Wait(int stallMs);

private:
    // Shared with the thread that reaps the probe, which may outlive the wait.
    struct State
    {
        std::mutex lock;
        std::condition_variable ended;
        bool running = false;
        int pid = -1;
        Answer answer = Answer::Unknown;
    };
    bool m_started = false;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
} // namespace SOUI
