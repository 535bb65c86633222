#pragma once
// Named strings and colours of the UI definitions ("@string/title", "@color/border"), and the
// control-name table that gives named controls their ids.
#include "platform/soui/base/SBase.h"
#include "platform/soui/res/SXml.h"

#include <map>
#include <mutex>
#include <vector>

namespace SOUI
{
class SNamedString
{
public:
    // <string><title value="..."/>...</string>: each child's name is the key; its "value"
    // attribute, or else its text, the value. Later entries replace earlier ones of that name.
    void Init(SXmlNode node);
    bool Get(const SStringW& name, SStringW& out) const;
    // "@string/name" becomes the value; any other text (and an unknown name) stays as it is.
    SStringW Resolve(const SStringW& text) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<SStringW, SStringW> m_values;
};

class SNamedColor
{
public:
    // <color><border value="#DDDDDD"/>...</color>; values that are not colours are skipped.
    void Init(SXmlNode node);
    bool Get(const SStringW& name, COLORREF& out) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<SStringW, COLORREF> m_values;
};

// A colour in any literal form, or "@color/name" from the colour table.
bool ParseColor(const SStringW& text, COLORREF& out, const SNamedColor* named);

// The control-name table: rows of a name (at most 51 characters) and an id.
struct SNamedIdRow
{
    wchar_t name[52];
    int id;
};

class SNamedID
{
public:
    // The table is not copied and must outlive its use. A sorted table (by code unit) is
    // searched by halves, any other one row by row.
    void Init(const SNamedIdRow* rows, size_t count, bool sorted);
    // The id of a name, exact case; 0 when it is not in the table.
    int Name2ID(const SStringW& name) const;
    // The name of an id; empty when no row has it.
    SStringW ID2Name(int id) const;

private:
    const SNamedIdRow* m_rows = nullptr;
    size_t m_count = 0;
    bool m_sorted = false;
};
} // namespace SOUI
