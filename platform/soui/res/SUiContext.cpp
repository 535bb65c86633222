/*
 * Creates the shared context on first request and fills it from XML resources. Both loaders fetch
 * a document through the providers, pick out the matching elements and pass them to the stores for
 * strings, colours, skins, styles and class defaults. One lock guards creating and dropping the
 * context, not the use of the reference handed out.
 */
#include "platform/soui/res/SUiContext.h"

#include <mutex>

namespace SOUI
{
namespace
{
std::mutex g_lock;
std::unique_ptr<SUiContext> g_context;
} // namespace

SUiContext::SUiContext()
{
    CreateRenderFactory(&m_factory);
    m_skinFactory.Register<SSkinImgList>(L"imglist");
    m_skinFactory.Register<SSkinImgFrame>(L"imgframe");
    m_skinFactory.Register<SSkinColorRect>(L"color");
    m_skinFactory.Register<SSkinColorRect>(L"colorrect");
    m_skinFactory.Register<SSkinScrollbar>(L"scrollbar");
}

SUiContext& SUiContext::Get()
{
    // The constructor runs under this lock, so it must not call Get: std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_context)
        g_context = std::make_unique<SUiContext>();
    return *g_context;
}

void SUiContext::Reset()
{
    // Declared before the lock and so destroyed after the unlock: the context's destructor runs
    // with the mutex free.
    std::unique_ptr<SUiContext> gone;
    std::lock_guard<std::mutex> lock(g_lock);
    gone.swap(g_context);
}

CAutoRefPtr<IBitmap> SUiContext::LoadImage(const SStringW& resId)
{
    return m_providers.LoadImage(resId, m_factory);
}

// With a src, out is only a handle into holder's document, so holder must outlive its use. For
// kind "skin", a root named skin is taken itself; any other root is searched for a direct skin
// child.
bool SUiContext::Section(SXmlNode def, const SStringW& kind, SXmlDoc& holder, SXmlNode& out)
{
    const SStringW src = def.Attribute(L"src");
    if (src.empty())
    {
        out = def;
        return true;
    }
    if (!m_providers.LoadXml(src, holder))
        return false;
    const SXmlNode root = holder.Root();
    out = root.Name() == kind ? root : root.Child(kind);
    return static_cast<bool>(out);
}

bool SUiContext::LoadUiDef(const SStringW& resId)
{
    SXmlDoc doc;
    if (!m_providers.LoadXml(resId, doc))
        return false;
    const SXmlNode root = doc.Root();
    if (SXmlNode font = root.Child(L"font"))
    {
        FontDesc desc = m_defaultFont;
        if (font.HasAttribute(L"face"))
            desc.face = font.Attribute(L"face");
        int size = 0;
        // A missing, unreadable or non-positive size keeps the one already set: "0" parses but is
        // refused here.
        if (TryParseInt(font.Attribute(L"size"), size) && size > 0)
            desc.size = size;
        m_defaultFont = desc;
    }
    // Colours first: skins and styles may name them.
    const wchar_t* kinds[] = {L"string", L"color", L"skin", L"style", L"objattr"};
    // Array order decides, not document order: a color element written after a skin is still
    // loaded first.
    for (const wchar_t* kind : kinds)
        for (SXmlNode def : root.Children(kind))
        {
            SXmlDoc holder;
            SXmlNode section;
            if (!Section(def, kind, holder, section))
                continue;
            const SStringW k = kind;
            if (k == L"string")
                m_strings.Init(section);
            else if (k == L"color")
                m_colors.Init(section);
            else if (k == L"skin")
                m_skins.GlobalPool()->LoadSkins(section, this);
            else if (k == L"style")
                m_styles.GlobalPool()->Init(section);
            else
                m_objAttrs.Init(section);
        }
    return true;
}

bool SUiContext::LoadSystemSkins()
{
    SXmlDoc doc;
    if (!m_providers.LoadXml(L"XML:SYS_XML_SKIN", doc))
        return false;
    const SXmlNode root = doc.Root();
    const SXmlNode skins = root.Name() == L"skin" ? root : root.Child(L"skin");
    return skins && m_skins.SystemPool()->LoadSkins(skins, this) >= 0;
}
} // namespace SOUI
