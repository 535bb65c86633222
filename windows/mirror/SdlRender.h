#pragma once
// What the play window's render thread does to show one decoded picture: the picture's SDL
// format, its YUV matrix, where it goes in the window, and the hand-over to the UI kit, which
// uploads it (YUV stays YUV) and composes it beneath the mirror window's controls.
#include "mirror/media/FFmpeg.h"
#include "platform/soui/sdl/SdlVideoFrame.h"
#include "platform/win/WinUser.h"

extern "C"
{
#include <libavutil/rational.h>
}

struct SwsContext;

class SdlRender
{
public:
    struct TextureFormat
    {
        Uint32 format = 0; // 0: no SDL format; the picture is converted to BGRA
        SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    };
    static TextureFormat GetTextureFormat(int avPixelFormat);
    // The YUV matrix SDL must use for the frame (automatic for RGB frames and no frame).
    static SDL_YUV_CONVERSION_MODE GetYuvConversionMode(const AVFrame* frame);
    // The picture fitted into the area with its aspect, centred (sizes at least 1).
    static SDL_Rect CalcDisplayRect(int x, int y, int areaWidth, int areaHeight, int picWidth, int picHeight,
                                    AVRational sampleAspect);
    // The render thread's cycle in milliseconds for a frame rate (-1: unlimited).
    static int PeriodMs(int frameRate);

    // Where a picture of picWidth x picHeight goes in a window of width x height turned by
    // rotation quarter turns clockwise: target, the rectangle it is drawn into before the turn
    // (the whole window with fill, else fit); fit, the picture fitted before the turn; display,
    // where the turned picture lies in the window.
    struct Placement
    {
        SDL_Rect target;
        SDL_Rect fit;
        SDL_Rect display;
        double angle;
    };
    static Placement CalcPlacement(int width, int height, int picWidth, int picHeight, int rotation, bool fill);

    SdlRender() = default;
    ~SdlRender();
    SdlRender(const SdlRender&) = delete;
    SdlRender& operator=(const SdlRender&) = delete;

    // Hands the frame to the real window's slot, placed at target and turned by angle degrees.
    // Takes the frame in every case (it is freed once the kit lets it go). 0, or -1 when the
    // frame cannot be shown (conversion failed, planes of mixed directions, refused by the kit).
    // Where the kit draws on the CPU, a picture larger than its target is scaled to it first
    // (YUV stays YUV): one cheap scale instead of a filtered one at every present.
    int UploadTexture(HWND real, AVFrame* frame, const SDL_Rect& target, double angle);
    // The picture last handed over is not at the size the kit wants for this target (the
    // window was resized or turned): the held picture is to be handed over again.
    bool NeedsRescale(HWND real, const AVFrame* held, const SDL_Rect& target) const;

private:
    SwsContext* m_sws = nullptr;   // kept across pictures of an unlisted format
    SwsContext* m_scale = nullptr; // kept across pictures scaled to their target
    int m_handedWidth = 0, m_handedHeight = 0; // of the picture last handed over
};
