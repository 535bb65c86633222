// The start-up splash. Started by the program with
//   QvSetupLoading --pipename <pipe> --pid <pid> --resoure_dir <folder>
// it connects to the pipe, shows a window with the state text and a progress bar, writes
// "hello" once the window is shown, and follows the lines "state:<text>", "progress:<n>" until
// "exit:" or a closed pipe. The pictures are drawn by the kit's renderer, so the resource folder
// is accepted and not needed.
#include "platform/soui/render/SRender.h"
#include "platform/win/NamedPipe.h"
#include "platform/win/Resource.h"
#include "utility/TextConv.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kWidth = 480;
constexpr int kHeight = 270;
constexpr RECT kBar{40, 200, 440, 212};

Uint32 g_lineEvent = 0;

struct Splash
{
    std::wstring state;
    int progress = 0;
};

void Draw(SOUI::IRenderTarget* rt, SOUI::IRenderFactory* factory, const Splash& s)
{
    using SOUI::RGBA;
    const RECT all{0, 0, kWidth, kHeight};
    rt->FillSolidRect(all, RGBA(0x1E, 0x6F, 0xE8, 0xFF));
    SOUI::CAutoRefPtr<SOUI::IFont> title, body;
    SOUI::FontDesc desc;
    desc.size = 26;
    desc.bold = true;
    factory->CreateFont(&title, desc);
    desc.size = 15;
    desc.bold = false;
    factory->CreateFont(&body, desc);

    rt->SetTextColor(RGBA(0xFF, 0xFF, 0xFF, 0xFF));
    rt->SetFont(title);
    RECT titleRc{0, 70, kWidth, 110};
    rt->DrawText(L"VNScreenMirroring", &titleRc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    rt->SetFont(body);
    RECT stateRc{kBar.left, 160, kBar.right, 190};
    rt->DrawText(s.state, &stateRc, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    RECT percentRc{kBar.left, 160, kBar.right, 190};
    rt->DrawText(std::to_wstring(s.progress) + L"%", &percentRc, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);

    rt->FillSolidRect(kBar, RGBA(0x0F, 0x3F, 0x8C, 0xFF));
    RECT done = kBar;
    done.right = kBar.left + (kBar.right - kBar.left) * s.progress / 100;
    if (done.right > done.left)
        rt->FillSolidRect(done, RGBA(0xFF, 0xFF, 0xFF, 0xFF));
}

// The program's X class, set before the window is first shown: a dock counts the splash as
// the program's window, not as a program of its own.
void SetProgramClass(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    char name[] = "vnscreenmirroring";
    char cls[] = "VNScreenMirroring";
    XClassHint hint{name, cls};
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

// The program's logo as the window's picture (_NET_WM_ICON); none when it cannot be read.
void SetLogo(SDL_Window* window)
{
    HRSRC found = FindResourceW(nullptr, L"LOGO_64", L"ICON");
    const void* bytes = found ? LockResource(LoadResource(nullptr, found)) : nullptr;
    if (!bytes)
        return;
    SDL_RWops* data = SDL_RWFromConstMem(bytes, static_cast<int>(SizeofResource(nullptr, found)));
    SDL_Surface* logo = data ? IMG_Load_RW(data, 1) : nullptr;
    if (!logo)
        return;
    SDL_SetWindowIcon(window, logo);
    SDL_FreeSurface(logo);
}

// Reads the pipe and hands each line to the UI thread; a closed pipe ends the splash.
void ReadLines(HANDLE pipe)
{
    std::string pending;
    char buffer[1024];
    for (;;)
    {
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) || read == 0)
            break;
        pending.append(buffer, read);
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos)
        {
            SDL_Event e{};
            e.type = g_lineEvent;
            e.user.data1 = new std::string(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            if (SDL_PushEvent(&e) != 1)
                delete static_cast<std::string*>(e.user.data1);
        }
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}
} // namespace

int main(int argc, char** argv)
{
    std::string pipeName;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--pipename") == 0)
            pipeName = argv[i + 1];
    HANDLE pipe = WinHandle::NamedPipeConnect(Utf8ToWide(pipeName).c_str());
    if (pipe == INVALID_HANDLE_VALUE)
    {
        std::fprintf(stderr, "QvSetupLoading: cannot connect to %s\n", pipeName.c_str());
        return 1;
    }

    // A software window needs no GL: without this SDL presents its surface through a GL
    // texture, and starting the GL driver took seconds of the program's 5 s wait for "hello".
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        std::fprintf(stderr, "QvSetupLoading: %s\n", SDL_GetError());
        return 1;
    }
    g_lineEvent = SDL_RegisterEvents(1);
    SDL_Window* window = SDL_CreateWindow("QvSetupLoading", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kWidth, kHeight, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (window)
    {
        SetProgramClass(window);
        SetLogo(window);
        SDL_ShowWindow(window);
    }
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                    : nullptr;
    SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
    SOUI::CreateRenderFactory(&factory);
    SOUI::CAutoRefPtr<SOUI::IRenderTarget> rt;
    if (factory)
        factory->CreateRenderTarget(&rt, kWidth, kHeight);
    if (!texture || !rt)
    {
        std::fprintf(stderr, "QvSetupLoading: no window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }

    Splash splash;
    auto present = [&]
    {
        Draw(rt, factory, splash);
        SDL_UpdateTexture(texture, nullptr, rt->GetCurrentBitmap()->GetPixelBits(), kWidth * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    };
    // Shown (the plain ground) is ready: the program waits at most 5 s for the word, and the
    // first text drawing may take a while on a cold font cache.
    SDL_SetRenderDrawColor(renderer, 0x1E, 0x6F, 0xE8, 0xFF);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    DWORD written = 0;
    WriteFile(pipe, "hello", 5, &written, nullptr);
    present();

    std::thread reader(ReadLines, pipe);
    bool running = true;
    while (running)
    {
        SDL_Event e;
        if (!SDL_WaitEvent(&e))
            break;
        if (e.type == SDL_QUIT)
            running = false;
        else if (e.type == g_lineEvent)
        {
            std::string* line = static_cast<std::string*>(e.user.data1);
            if (line->rfind("state:", 0) == 0)
                splash.state = Utf8ToWide(line->substr(6));
            else if (line->rfind("progress:", 0) == 0)
            {
                int value = std::atoi(line->c_str() + 9);
                splash.progress = value < 0 ? 0 : (value > 100 ? 100 : value);
            }
            else if (*line == "exit:")
                running = false;
            delete line;
            present();
        }
        else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            present();
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    // The reader may still wait on the pipe: end at once rather than tear down under it.
    reader.detach();
    std::fflush(nullptr);
    ::_exit(0);
}
