#pragma once
// Everything the kit reads its look from, in one place: the render factory, the resource
// providers, the default UI definition (font, named strings and colours, skins, styles, class
// defaults), the control-name table and the translators. The application owns one; tests make
// their own with Reset.
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/res/SNamedValue.h"
#include "platform/soui/res/SResProviderMgr.h"
#include "platform/soui/res/SSkin.h"
#include "platform/soui/res/SSkinPool.h"
#include "platform/soui/res/SStylePool.h"
#include "platform/soui/res/STranslator.h"

#include <memory>

namespace SOUI
{
class SUiContext
{
public:
    SUiContext();
    SUiContext(const SUiContext&) = delete;
    SUiContext& operator=(const SUiContext&) = delete;

    // The process-wide context; Reset drops it and everything it holds (tests, shutdown).
    static SUiContext& Get();
    static void Reset();

    IRenderFactory* RenderFactory() const { return m_factory; }
    void SetRenderFactory(IRenderFactory* factory) { m_factory = factory; }

    SResProviderMgr& Providers() { return m_providers; }
    SNamedString& Strings() { return m_strings; }
    SNamedColor& Colors() { return m_colors; }
    SNamedID& NamedIds() { return m_ids; }
    SStylePoolMgr& Styles() { return m_styles; }
    SSkinPoolMgr& Skins() { return m_skins; }
    SSkinFactory& SkinFactory() { return m_skinFactory; }
    SObjDefAttr& ObjDefAttrs() { return m_objAttrs; }
    STranslatorMgr& Translators() { return m_translators; }

    FontDesc GetDefaultFont() const { return m_defaultFont; }
    void SetDefaultFont(const FontDesc& font) { m_defaultFont = font; }

    // Reads a UI definition ("UIDEF:XML_INIT"): <font face size>, <string>, <color>, <skin>,
    // <style> (each inline or from "src"), and <objattr>. False when the resource does not load;
    // parts whose "src" is missing are skipped.
    bool LoadUiDef(const SStringW& resId);
    // The kit's own skins from "XML:SYS_XML_SKIN" into the system pool.
    bool LoadSystemSkins();
    // A picture by "TYPE:name"; null when missing or damaged.
    CAutoRefPtr<IBitmap> LoadImage(const SStringW& resId);
    // A text through the translators (context "text" unless given).
    SStringW Tr(const SStringW& src, const SStringW& context = L"text") const
    {
        return m_translators.tr(src, context);
    }

private:
    // The section of a definition: inline, or the root (or named child) of its "src" document.
    bool Section(SXmlNode def, const SStringW& kind, SXmlDoc& holder, SXmlNode& out);

    CAutoRefPtr<IRenderFactory> m_factory;
    SResProviderMgr m_providers;
    SNamedString m_strings;
    SNamedColor m_colors;
    SNamedID m_ids;
    SStylePoolMgr m_styles;
    SSkinPoolMgr m_skins;
    SSkinFactory m_skinFactory;
    SObjDefAttr m_objAttrs;
    STranslatorMgr m_translators;
    FontDesc m_defaultFont;
};

// A text through the process-wide context's translators.
inline SStringW Tr(const wchar_t* text)
{
    return SUiContext::Get().Tr(text);
}
} // namespace SOUI
