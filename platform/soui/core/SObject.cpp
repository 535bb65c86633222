/*
 * Funnels attribute writes, single or from an XML element, through SetAttribute, which lower-cases
 * the name so that OnAttribute overrides can compare with lower-case literals.
 */
#include "platform/soui/core/SObject.h"

#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/SUiContext.h"

namespace SOUI
{
BOOL SObject::IsClass(const wchar_t* className) const
{
    return className && StrEqualNoCase(className, GetClassName()) ? TRUE : FALSE;
}

HRESULT SObject::OnAttribute(const SStringW&, const SStringW&, BOOL)
{
    return E_FAIL;
}

HRESULT SObject::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    const HRESULT hr = OnAttribute(StrLower(name), value, bLoading);
    if (hr == S_OK && !bLoading)
        OnAttributeChanged(StrLower(name), hr);
    return hr;
}

// Answers for single attributes are dropped, so one refused value does not stop the rest from
// loading.
BOOL SObject::InitFromXml(SXmlNode node)
{
    if (!node)
        return FALSE;
    SUiContext& ui = SUiContext::Get();
    SAttrList defaults;
    if (ui.ObjDefAttrs().GetDefAttr(GetObjectClass(), defaults,
                                    [](const SStringW& cls) { return SObjectFactory::Get().BaseName(cls); }))
        for (const auto& [k, v] : defaults)
            SetAttribute(k, v, TRUE);
    const SAttrList own = node.Attributes();
    // The style goes in first wherever "class" stands among the attributes, so the element's own
    // values win over it.
    for (const auto& [k, v] : own)
        if (StrEqualNoCase(k, L"class"))
        {
            SAttrList style;
            if (ui.Styles().GetStyle(v, style))
                for (const auto& [sk, sv] : style)
                    SetAttribute(sk, sv, TRUE);
        }
    for (const auto& [k, v] : own)
        if (!StrEqualNoCase(k, L"class"))
            SetAttribute(k, v, TRUE);
    // Runs inside this call, so a derived InitFromXml that adds children afterwards has none yet
    // here.
    OnInitFinished(node);
    return TRUE;
}
} // namespace SOUI
