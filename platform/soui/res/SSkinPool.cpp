/*
 * Creates skins from XML by class name, stores them by name and hands out copies for a requested
 * scale. LoadSkins asks the context's factory for each object, feeds it its attributes and adds it
 * to the pool. The manager then searches its pools in order of precedence. Each pool and factory
 * guards its maps with its own mutex, which is released before creators or scaling run.
 */
#include "platform/soui/res/SSkinPool.h"

#include <algorithm>

namespace SOUI
{
bool SSkinFactory::Register(const SStringW& cls, Creator creator)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // emplace does not overwrite, so a second creator for a class is refused; class names compare
    // without regard to case.
    return !cls.empty() && creator && m_creators.emplace(cls, std::move(creator)).second;
}

bool SSkinFactory::Has(const SStringW& cls) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_creators.count(cls) != 0;
}

CAutoRefPtr<ISkinObj> SSkinFactory::Create(const SStringW& cls, SUiContext* ctx) const
{
    Creator creator;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_creators.find(cls);
        if (it == m_creators.end())
            return nullptr;
        // The creator is copied and called after the lock is released, so it may use this factory
        // itself without deadlock.
        creator = it->second;
    }
    return creator(ctx);
}
} // namespace SOUI

#include "platform/soui/res/SUiContext.h"

namespace SOUI
{
int SSkinPool::LoadSkins(SXmlNode skin, SUiContext* ctx)
{
    int added = 0;
    for (SXmlNode def : skin.Children())
    {
        CAutoRefPtr<ISkinObj> obj = ctx ? ctx->SkinFactory().Create(def.Name(), ctx) : nullptr;
        if (!obj || def.Attribute(L"name").empty())
            continue;
        bool ok = true;
        for (const auto& a : def.Attributes())
            if (obj->SetAttribute(a.first, a.second) == E_FAIL)
            {
                ok = false;
                break;
            }
        if (!ok)
            continue;
        // Runs after the last attribute, whatever their order in the XML, and before AddSkin, so
        // other threads get only finished skins from the pool.
        obj->OnInitFinished();
        AddSkin(obj);
        // Replacements count too: two definitions with one name add 2 here but one entry to the
        // pool.
        ++added;
    }
    return added;
}

void SSkinPool::AddSkin(ISkinObj* skin)
{
    if (!skin)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    const SStringW name = skin->GetName();
    m_skins[name] = skin;
    // Scaled copies of the replaced skin are dropped, or GetSkin would go on serving the old look
    // at other scales.
    for (auto it = m_scaled.begin(); it != m_scaled.end();)
        it = it->first.first == name ? m_scaled.erase(it) : std::next(it);
}

CAutoRefPtr<ISkinObj> SSkinPool::GetSkin(const SStringW& name, int scale)
{
    CAutoRefPtr<ISkinObj> base;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_skins.find(name);
        if (it == m_skins.end())
            return nullptr;
        if (it->second->GetScale() == scale)
            return it->second;
        const auto cached = m_scaled.find({name, scale});
        if (cached != m_scaled.end())
            return cached->second;
        base = it->second;
    }
    // Scaling decodes and resamples pictures: done outside the lock.
    CAutoRefPtr<ISkinObj> scaled = base->Scale(scale);
    // If scaling fails, the caller gets the base skin at its own scale. Nothing is cached, so the
    // next request tries again.
    if (!scaled)
        return base;
    std::lock_guard<std::mutex> lock(m_lock);
    // Two threads may scale the same skin at once; emplace keeps the first result and both return
    // that one.
    return m_scaled.emplace(std::make_pair(name, scale), scaled).first->second;
}

size_t SSkinPool::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_skins.size();
}

void SSkinPool::RemoveAll()
{
    // Declared before the lock, these maps are destroyed after it is released, so skins are not
    // freed under the mutex.
    std::map<SStringW, CAutoRefPtr<ISkinObj>> skins;
    std::map<std::pair<SStringW, int>, CAutoRefPtr<ISkinObj>> scaled;
    std::lock_guard<std::mutex> lock(m_lock);
    skins.swap(m_skins);
    scaled.swap(m_scaled);
}

SSkinPoolMgr::SSkinPoolMgr()
{
    m_global.Attach(new SSkinPool());
    m_system.Attach(new SSkinPool());
}

void SSkinPoolMgr::PushSkinPool(SSkinPool* pool)
{
    m_stack.Push(pool);
}

bool SSkinPoolMgr::PopSkinPool(SSkinPool* pool)
{
    return m_stack.Pop(pool);
}

CAutoRefPtr<ISkinObj> SSkinPoolMgr::GetSkin(const SStringW& name, int scale) const
{
    std::vector<CAutoRefPtr<SSkinPool>> pools = m_stack.Snapshot();
    pools.insert(pools.begin(), m_system);
    pools.insert(pools.begin() + 1, m_global);
    // With A and then B pushed, the list is system, global, A, B; reading it backwards asks B, A,
    // global, system.
    for (auto it = pools.rbegin(); it != pools.rend(); ++it)
        if (CAutoRefPtr<ISkinObj> skin = (*it)->GetSkin(name, scale))
            return skin;
    return nullptr;
}
} // namespace SOUI
