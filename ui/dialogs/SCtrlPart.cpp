/*
 * Fills a caption region with windows from a layout resource and hands the host's forwarded
 * messages to a part handler. Setting "src" builds the children; SetPartHandler starts the handler
 * through ProcessSwndMessage, the same path later messages take. The handler answers through the
 * part's m_msgHandled flag, which decides whether the base still sees the message.
 */
#include "ui/dialogs/SCtrlPart.h"

#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/res/SUiContext.h"

namespace SOUI
{
namespace
{
// The windows of a resource's root ("include"), nested includes in place.
void CollectChildren(SXmlNode parent, std::vector<std::pair<SWindow*, SXmlNode>>& out, int depth = 0)
{
    for (SXmlNode n : parent.Children())
    {
        if (StrEqualNoCase(n.Name(), L"include"))
        {
            SXmlDoc doc;
            // The depth limit ends a resource that includes itself; a failed include is skipped
            // and its siblings still load.
            if (depth < 8 && SUiContext::Get().Providers().LoadXml(n.Attribute(L"src"), doc) && doc.Root())
                CollectChildren(doc.Root(), out, depth + 1);
            continue;
        }
        SObject* obj = SObjectFactory::Get().CreateObject(n.Name());
        // The factory can make objects that are not windows; these cannot be children and are
        // deleted here.
        if (auto* w = dynamic_cast<SWindow*>(obj))
            out.emplace_back(w, n);
        else
            delete obj;
    }
}
} // namespace

void ISCtrlPartHandler::OnTimer(UINT_PTR)
{
    // Clears the flag so that the timer goes on to the base and the host's other receivers.
    if (m_part)
        m_part->SetMsgHandled(FALSE);
}

SWindow* ISCtrlPartHandler::FindPartChild(const SStringW& name, int)
{
    return m_part ? m_part->FindChildByName(name) : nullptr;
}

SWindow* ISCtrlPartHandler::FindPartChildById(int id, int)
{
    return m_part ? m_part->FindChildByID(id) : nullptr;
}

void ISCtrlPartHandler::InvalidatePart()
{
    if (m_part)
        m_part->Invalidate();
}

BOOL SCtrlPart::IsClass(const wchar_t* name) const
{
    return StrEqualNoCase(name, GetClassName()) || SCaptionEx::IsClass(name);
}

void SCtrlPart::SetPartHandler(ISCtrlPartHandler* handler)
{
    // The part keeps a bare pointer, so the handler must outlive its use here. A null handler is
    // allowed: the message below then goes straight to the base.
    m_handler = handler;
    SendSwndMessage(WM_INITDIALOG, 0, 0);
}

bool SCtrlPart::LoadSource(const SStringW& value)
{
    const size_t colon = value.find(L':');
    // A name without a type gets one: "box" becomes "LAYOUT:box", while "LAYOUTGLOBAL:box" stays
    // as it is.
    const SStringW resId = colon == SStringW::npos ? L"LAYOUT:" + value : value;
    SXmlDoc doc;
    if (!SUiContext::Get().Providers().LoadXml(resId, doc) || !doc.Root())
        return false;
    // The new content is made before the old goes, so a failed load keeps the old content.
    std::vector<std::pair<SWindow*, SXmlNode>> fresh;
    CollectChildren(doc.Root(), fresh);
    // Takes the first child anew each time, because destroying a child changes the list being
    // read.
    while (!Children().empty())
        DestroyChild(Children().front());
    for (auto& [w, node] : fresh)
    {
        // Inserted before its XML is read, so the window already has its parent while attributes
        // are applied.
        InsertChild(w);
        w->InitFromXml(node);
    }
    return true;
}

HRESULT SCtrlPart::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (!StrEqualNoCase(name, L"src"))
        return SCaptionEx::OnAttribute(name, value, bLoading);
    if (value.empty())
        return S_FALSE;
    m_source = value;
    if (!LoadSource(value))
        return S_FALSE;
    return S_OK;
}

BOOL SCtrlPart::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    const bool forwarded = msg == WM_COPYDATA || msg == WM_COMMAND || msg == WM_TIMER || msg == WM_INITDIALOG ||
                           msg >= WM_USER;
    if (forwarded)
    {
        result = 0;
        // Cleared for each forwarded message, so a TRUE left from an earlier one cannot stop this
        // one; the handler has to set it again.
        m_msgHandled = FALSE;
        if (m_handler)
        {
            switch (msg)
            {
            case WM_COPYDATA:
                m_handler->OnCopyData(wParam, lParam);
                break;
            case WM_COMMAND:
                // The low word is the control id and the high word the notify code: 0x00010064 is
                // id 100 with code 1.
                m_handler->OnCommand(static_cast<UINT>((wParam >> 16) & 0xFFFF), static_cast<int>(wParam & 0xFFFF), reinterpret_cast<HWND>(lParam));
                break;
            case WM_TIMER:
                m_handler->OnTimer(wParam);
                break;
            case WM_INITDIALOG:
                m_handler->OnInit();
                break;
            default:
                result = m_handler->OnMessage(msg, wParam, lParam);
                break;
            }
        }
        if (m_msgHandled)
            return TRUE;
    }
    LRESULT inner = 0;
    const BOOL handled = SCaptionEx::ProcessSwndMessage(msg, wParam, lParam, inner);
    // The base writes to its own variable, so the result of OnMessage survives when the base runs
    // after the handler.
    if (handled && !forwarded)
        result = inner;
    return handled;
}
} // namespace SOUI
