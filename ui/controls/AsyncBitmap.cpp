/*
 * Decodes and shapes pictures outside the lock and takes it only to swap the result in, so a slow
 * load does not block painting. Both loaders end in Store, which checks the enabled flag again
 * under the mutex that SetEnabled also holds. The mutex is recursive, so a caller between Lock and
 * Unlock can still use the other methods.
 */
#include "ui/controls/AsyncBitmap.h"

#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/render/SImageOps.h"
#include "platform/soui/res/SUiContext.h"
#include "utility/GdiplusHelpers.h"

namespace SOUI
{
bool CASyncBitmap::Store(CAutoRefPtr<IBitmap> picture)
{
    if (!picture)
        return false;
    // The shape is applied once, at load time; a later SetShape affects the next load, not the
    // picture held.
    if (GetShape() == kShapeCircle)
    {
        CAutoRefPtr<IBitmap> round;
        if (FAILED(MakeCircleImage(picture, &round)))
            return false;
        picture = round;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A load that raced with disabling must not bring a picture back.
    if (!m_enabled.load())
        return false;
    m_picture = picture;
    return true;
}

bool CASyncBitmap::LoadFromMemory(const void* data, size_t size)
{
    if (!m_enabled.load())
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_picture != nullptr;
    }
    if (!data || size == 0)
        return false;
    return Store(LoadBitmapFromMemory(data, size));
}

bool CASyncBitmap::LoadFromFile(const SStringW& path)
{
    if (!m_enabled.load())
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_picture != nullptr;
    }
    CAutoRefPtr<IBitmap> picture;
    IRenderFactory* factory = SUiContext::Get().RenderFactory();
    // Holds the fallback factory's reference until the function returns, as `factory` is only a
    // raw pointer.
    CAutoRefPtr<IRenderFactory> own;
    if (!factory)
    {
        if (FAILED(CreateRenderFactory(&own)))
            return false;
        factory = own;
    }
    if (FAILED(factory->LoadBitmapFromFile(&picture, path)))
        return false;
    return Store(picture);
}

void CASyncBitmap::SetEnabled(bool enabled)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_enabled = enabled;
    if (!enabled)
        m_picture = nullptr;
}

void CASyncBitmap::SetShape(int shape)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_shape = shape;
}

int CASyncBitmap::GetShape()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_shape;
}

IBitmap* CASyncBitmap::GetBitmap()
{
    // The pointer carries no reference of its own: once the lock is released, a load or a disable
    // may free the picture.
    return m_enabled.load() ? m_picture.get() : nullptr;
}

void CASyncBitmap::Add(int bits)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CStateUtil::Add(bits);
}

bool CASyncBitmap::TestAll(int bits)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return CStateUtil::TestAll(bits);
}
} // namespace SOUI
