/*
 * Keeps the living application within reach through g_app, set by the constructor and cleared by
 * the destructor, and hands out message loops by thread id.
 */
#include "platform/soui/core/SApplication.h"

#include <cassert>

namespace SOUI
{
namespace
{
SApplication* g_app = nullptr;
} // namespace

SApplication::SApplication(IRenderFactory* renderFactory, HINSTANCE instance, const wchar_t* hostClassName)
    : m_instance(instance), m_hostClassName(hostClassName ? hostClassName : L"")
{
    assert(!g_app);
    g_app = this;
    if (renderFactory)
        SUiContext::Get().SetRenderFactory(renderFactory);
}

SApplication::~SApplication()
{
    if (g_app == this)
        g_app = nullptr;
}

SApplication* SApplication::getSingletonPtr()
{
    return g_app;
}

SMessageLoop* SApplication::GetMsgLoop(DWORD threadId)
{
    if (threadId == 0)
        threadId = GetCurrentThreadId();
    // Threads may ask at the same time, so the map is locked. The loop itself is held by pointer
    // and keeps its address when others are added.
    std::lock_guard<std::mutex> lock(m_lock);
    auto& loop = m_loops[threadId];
    if (!loop)
        loop = std::make_unique<SMessageLoop>();
    return loop.get();
}

int SApplication::Run(HWND mainWnd)
{
    if (!IsWindow(mainWnd))
        return -1;
    return GetMsgLoop()->Run();
}
} // namespace SOUI
