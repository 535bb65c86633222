#pragma once
// Named skins: a pool per UI definition, pools on a stack over the global and the system pool,
// and the factory that makes a skin from its XML class.
#include "platform/soui/res/ISkinObj.h"
#include "platform/soui/res/SPoolStack.h"
#include "platform/soui/res/SXml.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace SOUI
{
class SSkinFactory
{
public:
    using Creator = std::function<CAutoRefPtr<ISkinObj>(SUiContext*)>;
    // False (and the first creator kept) when the class is already known.
    bool Register(const SStringW& cls, Creator creator);
    template <class T> bool Register(const SStringW& cls)
    {
        return Register(cls, [](SUiContext* ctx) { return CAutoRefPtr<ISkinObj>(MakeRef<T>(ctx).get()); });
    }
    bool Has(const SStringW& cls) const;
    CAutoRefPtr<ISkinObj> Create(const SStringW& cls, SUiContext* ctx) const;

private:
    mutable std::mutex m_lock;
    std::map<SStringW, Creator, NoCaseLess> m_creators;
};

class SSkinPool : public TObjRefImpl<IObjRef>
{
public:
    // Each child of <skin> is one skin: its element name the class, "name" its name. Skins of
    // unknown classes, without a name or with a rejected attribute are left out. Returns how
    // many were added; a later skin of the same name replaces the earlier one.
    int LoadSkins(SXmlNode skin, SUiContext* ctx);
    void AddSkin(ISkinObj* skin);
    // The skin at the scale, made from the scale-100 definition once and kept.
    CAutoRefPtr<ISkinObj> GetSkin(const SStringW& name, int scale);
    size_t Count() const;
    void RemoveAll();

private:
    mutable std::mutex m_lock;
    std::map<SStringW, CAutoRefPtr<ISkinObj>> m_skins;
    std::map<std::pair<SStringW, int>, CAutoRefPtr<ISkinObj>> m_scaled;
};

class SSkinPoolMgr
{
public:
    SSkinPoolMgr();
    void PushSkinPool(SSkinPool* pool);
    bool PopSkinPool(SSkinPool* pool);
    SSkinPool* GlobalPool() { return m_global; }
    SSkinPool* SystemPool() { return m_system; }
    // Newest pushed pool first, then the global pool, then the system pool.
    CAutoRefPtr<ISkinObj> GetSkin(const SStringW& name, int scale = 100) const;

private:
    CAutoRefPtr<SSkinPool> m_global;
    CAutoRefPtr<SSkinPool> m_system;
    SPoolStack<SSkinPool> m_stack;
};
} // namespace SOUI
