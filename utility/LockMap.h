#pragma once
// An ordered map with its own critical section. Locking is off unless asked for; even when
// on, a reference handed out by GetMap or GetOrAddList is used outside the lock.
#include "utility/CriticalSection.h"

#include <map>

template <typename KEY, typename VALUE> class CLockMap
{
public:
    explicit CLockMap(bool lock = false) : m_lock(lock) {}

    std::map<KEY, VALUE>& GetMap()
    {
        CAutoLock guard(&m_section, m_lock);
        return m_map;
    }
    const std::map<KEY, VALUE>& GetMap() const { return m_map; }

    void Set(const KEY& key, const VALUE& value)
    {
        CAutoLock guard(&m_section, m_lock);
        m_map[key] = value;
    }

    bool Contains(const KEY& key)
    {
        CAutoLock guard(&m_section, m_lock);
        return m_map.find(key) != m_map.end();
    }

    // For maps whose value is a list: the key's list, created empty when the key is new.
    VALUE& GetOrAddList(const KEY& key)
    {
        CAutoLock guard(&m_section, m_lock);
        return m_map[key];
    }

private:
    std::map<KEY, VALUE> m_map;
    CCriticalSection m_section;
    bool m_lock;
};
