/*
 * Fills and searches the lookup tables behind named strings, colours and control ids. The string
 * and colour tables each guard a map with their own mutex, and Get copies the value out under it,
 * so a result stays valid after a later Init or Clear. Init adds to what is there, and only Clear
 * empties a table. The id table takes no lock, so its Init must be finished before other threads
 * search it.
 */
#include "platform/soui/res/SNamedValue.h"

#include <cwchar>

namespace SOUI
{
void SNamedString::Init(SXmlNode node)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (SXmlNode c : node.Children())
        m_values[c.Name()] = c.HasAttribute(L"value") ? c.Attribute(L"value") : c.Text();
}

bool SNamedString::Get(const SStringW& name, SStringW& out) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_values.find(name);
    if (it == m_values.end())
        return false;
    out = it->second;
    return true;
}

SStringW SNamedString::Resolve(const SStringW& text) const
{
    static const SStringW prefix = L"@string/";
    SStringW value;
    // The size test leaves a bare "@string/" unchanged. A value found is returned as it is, so a
    // reference inside it is not followed.
    if (text.size() > prefix.size() && StrEqualNoCase(text.substr(0, prefix.size()), prefix) &&
        Get(text.substr(prefix.size()), value))
        return value;
    return text;
}

void SNamedString::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_values.clear();
}

void SNamedColor::Init(SXmlNode node)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (SXmlNode c : node.Children())
    {
        COLORREF color = 0;
        // ParseColor with this table would call Get and lock m_lock a second time, which a
        // std::mutex does not allow.
        if (ParseColorLiteral(c.HasAttribute(L"value") ? c.Attribute(L"value") : c.Text(), color))
            m_values[c.Name()] = color;
    }
}

bool SNamedColor::Get(const SStringW& name, COLORREF& out) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_values.find(name);
    if (it == m_values.end())
        return false;
    out = it->second;
    return true;
}

void SNamedColor::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_values.clear();
}

bool ParseColor(const SStringW& value, COLORREF& out, const SNamedColor* named)
{
    static const SStringW prefix = L"@color/";
    const SStringW text = StrTrim(value);
    // Once the prefix matches, only the table decides: a null table or an unknown name fails
    // without a try as a literal.
    if (text.size() > prefix.size() && StrEqualNoCase(text.substr(0, prefix.size()), prefix))
        return named && named->Get(text.substr(prefix.size()), out);
    return ParseColorLiteral(text, out);
}

void SNamedID::Init(const SNamedIdRow* rows, size_t count, bool sorted)
{
    m_rows = rows;
    m_count = rows ? count : 0;
    m_sorted = sorted;
}

int SNamedID::Name2ID(const SStringW& name) const
{
    // A row holds 51 characters and the terminator, so a longer name cannot match.
    if (name.empty() || name.size() >= 52)
        return 0;
    if (m_sorted)
    {
        // The match, if any, lies in [lo, hi). With 3 rows mid is 1; if that row sorts before the
        // name, lo becomes 2 and row 2 is tried next.
        size_t lo = 0, hi = m_count;
        while (lo < hi)
        {
            const size_t mid = lo + (hi - lo) / 2;
            const int c = std::wcscmp(m_rows[mid].name, name.c_str());
            if (c == 0)
                return m_rows[mid].id;
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return 0;
    }
    for (size_t i = 0; i < m_count; ++i)
        if (name == m_rows[i].name)
            return m_rows[i].id;
    return 0;
}

SStringW SNamedID::ID2Name(int id) const
{
    for (size_t i = 0; i < m_count; ++i)
        if (m_rows[i].id == id)
            return m_rows[i].name;
    return SStringW();
}
} // namespace SOUI
