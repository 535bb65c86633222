/*
 * Keeps a list of resource providers and answers each request from the most recently added one
 * that has the resource. The loaders build on one another: XML and bitmaps are read through
 * GetRawBuffer, which splits the id and asks GetMatchResProvider for the source. The mutex covers
 * only the list, so the providers themselves are called without it.
 */
#include "platform/soui/res/SResProviderMgr.h"

#include "platform/soui/res/SResProviderFiles.h"
#include "platform/soui/res/SResProviderPE.h"

#include <algorithm>

namespace SOUI
{
// The new provider is still uninitialised; the caller must call Init on it. For an unknown type
// *out is left null.
HRESULT CreateResProvider(int type, IResProvider** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (type == RES_PE)
        *out = new SResProviderPE();
    else if (type == RES_FILE)
        *out = new SResProviderFiles();
    else
        return E_INVALIDARG;
    return S_OK;
}

void SResProviderMgr::AddResProvider(IResProvider* provider)
{
    if (!provider)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_providers.emplace_back(provider);
}

void SResProviderMgr::RemoveResProvider(IResProvider* provider)
{
    // Declared before the lock so that it is destroyed after it: if this is the last reference,
    // the provider's destructor runs with the mutex free.
    CAutoRefPtr<IResProvider> gone;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = std::find_if(m_providers.rbegin(), m_providers.rend(),
                           [&](const auto& p) { return p.get() == provider; });
    if (it != m_providers.rend())
    {
        gone = *it;
        // base() points one past the element a reverse iterator refers to, hence the step. With A,
        // B, A the search for A stops at index 2, and next(it).base() is index 2 too.
        m_providers.erase(std::next(it).base());
    }
}

void SResProviderMgr::RemoveAll()
{
    std::vector<CAutoRefPtr<IResProvider>> gone;
    std::lock_guard<std::mutex> lock(m_lock);
    gone.swap(m_providers);
}

size_t SResProviderMgr::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_providers.size();
}

CAutoRefPtr<IResProvider> SResProviderMgr::GetMatchResProvider(const SStringW& type,
                                                               const SStringW& name) const
{
    std::vector<CAutoRefPtr<IResProvider>> providers;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The copied references keep the providers alive even if another thread removes them
        // during the search.
        providers = m_providers;
    }
    // Newest first, so a provider added later overrides resources of the same name in earlier
    // ones.
    for (auto it = providers.rbegin(); it != providers.rend(); ++it)
        if ((*it)->HasResource(type, name))
            return *it;
    return nullptr;
}

bool SResProviderMgr::HasResource(const SStringW& type, const SStringW& name) const
{
    return GetMatchResProvider(type, name) != nullptr;
}

bool SResProviderMgr::GetRawBuffer(const SStringW& type, const SStringW& name, std::vector<BYTE>& out) const
{
    CAutoRefPtr<IResProvider> p = GetMatchResProvider(type, name);
    // If the chosen provider fails to read, older ones are not tried.
    return p && p->GetRawBuffer(type, name, out);
}

bool SResProviderMgr::GetRawBuffer(const SStringW& resId, std::vector<BYTE>& out) const
{
    SStringW type, name;
    return SplitResId(resId, type, name) && GetRawBuffer(type, name, out);
}

bool SResProviderMgr::LoadXml(const SStringW& resId, SXmlDoc& doc) const
{
    std::vector<BYTE> bytes;
    return GetRawBuffer(resId, bytes) && doc.LoadBuffer(bytes.data(), bytes.size());
}

CAutoRefPtr<IBitmap> SResProviderMgr::LoadImage(const SStringW& resId, IRenderFactory* factory) const
{
    std::vector<BYTE> bytes;
    CAutoRefPtr<IBitmap> bmp;
    if (factory && GetRawBuffer(resId, bytes))
        factory->LoadBitmapFromMemory(&bmp, bytes.data(), bytes.size());
    return bmp;
}
} // namespace SOUI
