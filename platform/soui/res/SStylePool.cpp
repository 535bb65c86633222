/*
 * Keeps named attribute lists read from XML: styles in pools that are searched from the newest
 * pushed down to the global one, and default attributes per object class, searched along a chain
 * of base classes. Lookups copy the list out under the owner's mutex, so callers can use the
 * result without a lock.
 */
#include "platform/soui/res/SStylePool.h"

#include <algorithm>
#include <set>

namespace SOUI
{
namespace
{
// The name is the map key and is left out of the style's attributes; the order of the others is
// kept.
SAttrList WithoutName(const SAttrList& attrs)
{
    SAttrList out;
    for (const auto& a : attrs)
        if (!StrEqualNoCase(a.first, L"name"))
            out.push_back(a);
    return out;
}
} // namespace

// Adds to the styles already held; call Clear first to start afresh.
void SStylePool::Init(SXmlNode style)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (SXmlNode c : style.Children())
    {
        const SStringW name = c.Attribute(L"name");
        if (!name.empty())
            m_styles[name] = WithoutName(c.Attributes());
    }
}

bool SStylePool::InitFromThemeStyle(SXmlNode themeStyle, const SStringW& theme)
{
    for (SXmlNode s : themeStyle.Children(L"style"))
        if (s.Attribute(L"theme") == theme)
        {
            // Init takes the mutex itself, so it must not be held here: std::mutex can't be locked
            // twice by one thread.
            Init(s);
            return true;
        }
    return false;
}

bool SStylePool::GetStyle(const SStringW& name, SAttrList& out) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_styles.find(name);
    if (it == m_styles.end())
        return false;
    out = it->second;
    return true;
}

size_t SStylePool::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_styles.size();
}

void SStylePool::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_styles.clear();
}

SStylePoolMgr::SStylePoolMgr()
{
    m_global.Attach(new SStylePool());
}

void SStylePoolMgr::PushStylePool(SStylePool* pool)
{
    m_stack.Push(pool);
}

bool SStylePoolMgr::PopStylePool(SStylePool* pool)
{
    return m_stack.Pop(pool);
}

size_t SStylePoolMgr::Depth() const
{
    return m_stack.Size();
}

bool SStylePoolMgr::GetStyle(const SStringW& name, SAttrList& out) const
{
    std::vector<CAutoRefPtr<SStylePool>> pools = m_stack.Snapshot();
    // The first pool that knows the name supplies the whole list; lists from lower pools are not
    // merged in.
    for (auto it = pools.rbegin(); it != pools.rend(); ++it)
        if ((*it)->GetStyle(name, out))
            return true;
    return m_global->GetStyle(name, out);
}

void SObjDefAttr::Init(SXmlNode objattr)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A class listed again has its whole list replaced, while classes not mentioned keep theirs.
    for (SXmlNode c : objattr.Children())
        m_classes[c.Name()] = c.Attributes();
}

bool SObjDefAttr::GetDefAttr(const SStringW& cls, SAttrList& out,
                             const std::function<SStringW(const SStringW&)>& baseOf) const
{
    std::set<SStringW, NoCaseLess> seen; // a base chain that loops ends
    // Walks from the class to its bases until one has an entry. If a's base is b and b's base is
    // a, the second a is already in seen and the walk ends with false.
    for (SStringW name = cls; !name.empty() && seen.insert(name).second;)
    {
        {
            // Locked for each step only, so baseOf runs without the mutex and may call back into
            // this object.
            std::lock_guard<std::mutex> lock(m_lock);
            const auto it = m_classes.find(name);
            if (it != m_classes.end())
            {
                out = it->second;
                return true;
            }
        }
        if (!baseOf)
            break;
        name = baseOf(name);
    }
    return false;
}

void SObjDefAttr::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_classes.clear();
}
} // namespace SOUI
