#pragma once
// Values in insertion order, found by key. Not locked: the owner guards it.
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

// What JNVector::Get throws (as a pointer to this text) for a key it does not hold.
inline constexpr const wchar_t* kJNVectorMissingKey =
    L"call JNVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key"; // never shown: an exception's

template <typename KEY, typename VALUE> class JNVector
{
public:
    // A known key has its value replaced in place; a new key is appended.
    void Set(const KEY& key, const VALUE& value)
    {
        auto it = m_index.find(key);
        if (it != m_index.end())
        {
            m_values[static_cast<std::size_t>(it->second)] = value;
            return;
        }
        m_values.push_back(value);
        m_index.emplace(key, static_cast<int>(m_values.size() - 1));
    }

    // Throws kJNVectorMissingKey (a const wchar_t*) when the key is absent.
    VALUE& Get(const KEY& key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            throw kJNVectorMissingKey;
        return m_values[static_cast<std::size_t>(it->second)];
    }

    int IndexOf(const KEY& key) const
    {
        auto it = m_index.find(key);
        return it == m_index.end() ? -1 : it->second;
    }

    // The caller keeps the position below Size().
    VALUE& At(int position) { return m_values[static_cast<std::size_t>(position)]; }
    const VALUE& At(int position) const { return m_values[static_cast<std::size_t>(position)]; }

    int Size() const { return static_cast<int>(m_values.size()); }

    void RemoveAt(int position)
    {
        if (static_cast<unsigned>(position) >= m_values.size())
            return;
        std::vector<KEY> gone;
        for (auto& [key, pos] : m_index)
        {
            if (pos == position)
                gone.push_back(key);
            else if (pos > position)
                --pos;
        }
        m_values.erase(m_values.begin() + position);
        for (const auto& key : gone)
            m_index.erase(key);
    }

    void Remove(const KEY& key) { RemoveAt(IndexOf(key)); }

    // Keys in ascending key order, not insertion order.
    std::vector<KEY> Keys() const
    {
        std::vector<KEY> keys;
        keys.reserve(m_index.size());
        for (const auto& entry : m_index)
            keys.push_back(entry.first);
        return keys;
    }

    void Clear()
    {
        std::vector<VALUE>().swap(m_values);
        std::map<KEY, int>().swap(m_index);
    }

private:
    std::vector<VALUE> m_values;
    std::map<KEY, int> m_index;
};
