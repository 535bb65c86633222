/*
 * Translates texts with installed language packs. A pack maps a context and source text to a
 * translation, and the manager asks its packs in the order they were installed, limited to the
 * chosen language when one is set. The manager's mutex guards its list and language, while Load
 * takes no lock, so a pack should be loaded before it is installed.
 */
#include "platform/soui/res/STranslator.h"

#include <algorithm>

namespace SOUI
{
bool STranslator::Load(SXmlNode language)
{
    // A wrong element is refused before anything changes; otherwise the earlier entries are
    // replaced, not added to.
    if (!language || language.Name() != L"language")
        return false;
    m_name = language.Attribute(L"name");
    m_items.clear();
    for (SXmlNode ctx : language.Children(L"context"))
    {
        const SStringW context = ctx.Attribute(L"name");
        for (SXmlNode item : ctx.Children(L"item"))
        {
            const SStringW src = item.Attribute(L"src");
            if (src.empty())
                continue;
            // A dst attribute wins even when empty; the element's text is used only when the
            // attribute is absent.
            const SStringW dst = item.HasAttribute(L"dst") ? item.Attribute(L"dst") : item.Text();
            // The first entry of a text in a pack counts.
            m_items.emplace(std::make_pair(context, src), dst);
        }
    }
    return true;
}

bool STranslator::tr(const SStringW& src, const SStringW& context, SStringW& out) const
{
    // Both parts must match; there is no fallback to another context.
    const auto it = m_items.find({context, src});
    if (it == m_items.end())
        return false;
    out = it->second;
    return true;
}

HRESULT STranslatorMgr::CreateTranslator(ITranslator** out)
{
    if (!out)
        return E_POINTER;
    *out = new STranslator();
    return S_OK;
}

bool STranslatorMgr::InstallTranslator(ITranslator* translator)
{
    if (!translator)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // Packs are compared by address, so two objects with the same language name can both be
    // installed.
    if (std::any_of(m_translators.begin(), m_translators.end(),
                    [&](const auto& t) { return t.get() == translator; }))
        return false;
    m_translators.emplace_back(translator);
    return true;
}

bool STranslatorMgr::UninstallTranslator(ITranslator* translator)
{
    // Declared before the lock so that this reference is released after unlocking, which keeps a
    // final release outside the mutex.
    CAutoRefPtr<ITranslator> gone;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = std::find_if(m_translators.begin(), m_translators.end(),
                           [&](const auto& t) { return t.get() == translator; });
    if (it == m_translators.end())
        return false;
    gone = *it;
    m_translators.erase(it);
    return true;
}

size_t STranslatorMgr::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_translators.size();
}

void STranslatorMgr::SetLanguage(const SStringW& language)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_language = language;
}

SStringW STranslatorMgr::GetLanguage() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_language;
}

SStringW STranslatorMgr::tr(const SStringW& src, const SStringW& context) const
{
    std::vector<CAutoRefPtr<ITranslator>> translators;
    SStringW language;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Working on a copy lets packs run without the mutex, and its references keep them alive
        // if one is uninstalled meanwhile.
        translators = m_translators;
        language = m_language;
    }
    SStringW out;
    for (const auto& t : translators)
        if ((language.empty() || t->name() == language) && t->tr(src, context, out))
            return out;
    // An untranslated text comes back unchanged, so callers always have something to show.
    return src;
}
} // namespace SOUI
