/*
 * Turns a header's layout node into column records; the first overload only wraps the shared
 * context's translation in a function and passes it to the second.
 */
#include "ui/controls/HeaderItems.h"

#include "platform/soui/res/SUiContext.h"

namespace HeaderItems
{
bool Read(SOUI::SXmlNode header, const SOUI::SStringW& trContext, std::vector<HeaderItem>& out)
{
    return Read(header, [&](const SOUI::SStringW& text) { return SOUI::SUiContext::Get().Tr(text, trContext); }, out);
}

bool Read(SOUI::SXmlNode header, const std::function<SOUI::SStringW(const SOUI::SStringW&)>& translate,
          std::vector<HeaderItem>& out)
{
    // Cleared first, so the caller's old columns are gone even when the answer is false.
    out.clear();
    SOUI::SXmlNode items = header ? header.Child(L"items") : SOUI::SXmlNode();
    if (!items)
        return false;
    auto& ctx = SOUI::SUiContext::Get();
    for (SOUI::SXmlNode item : items.Children(L"item"))
    {
        HeaderItem h;
        // References are resolved before translating, so the translator gets the text itself.
        h.text = translate(ctx.Strings().Resolve(SOUI::StrTrim(item.Text())));
        // Without the attribute the default of 50 stays.
        if (item.HasAttribute(L"width"))
            h.width = SOUI::ParseInt(item.Attribute(L"width"));
        h.userData = static_cast<UINT>(SOUI::ParseInt(item.Attribute(L"userData")));
        h.sortFlag = static_cast<UINT>(SOUI::ParseInt(item.Attribute(L"sortFlag")));
        out.push_back(h);
    }
    return true;
}
} // namespace HeaderItems
