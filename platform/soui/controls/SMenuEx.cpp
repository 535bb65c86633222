/*
 * Builds a pop-up menu from XML and runs it modally. Loading fills the menu window's settings and
 * then creates the item windows, which copy their text defaults when constructed and read margins
 * and skins from the menu as they measure and paint. Opening the menu sets the scale, measures the
 * visible items and runs until an item's release or EndMenu supplies an id. While it runs, item
 * events are passed on to the root of the host whose window is the owner.
 */
#include "platform/soui/controls/SMenuEx.h"

#include "platform/soui/base/SUnits.h"
#include "platform/soui/render/STextMeasure.h"
#include "platform/soui/res/SUiContext.h"

#include <algorithm>

namespace SOUI
{
namespace
{
// Every event an item can raise, passed on to the owner.
constexpr int kRelayed[] = {EVT_SETFOCUS,       EVT_KILLFOCUS,       EVT_SIZE,       EVT_STATECHANGED, EVT_LBUTTONDOWN,
                            EVT_KEYDOWN,        EVT_MOUSE_HOVER,     EVT_MOUSE_LEAVE, EVT_CMD,         EVT_SCROLL,
                            EVT_LC_SELCHANGING, EVT_LC_SELCHANGED,   EVT_CB_SELCHANGE};

const COLORREF kHotColor = RGBA(0xE5, 0xF1, 0xFB, 0xFF);
const COLORREF kSepColor = RGBA(0xDD, 0xDD, 0xDD, 0xFF);
const COLORREF kGrayText = RGBA(0xA0, 0xA0, 0xA0, 0xFF);

// Settings are kept at scale 100 and converted at each use: a margin of 6 becomes 9 pixels at 150
// percent.
int Px(int dp, int scale)
{
    return ScaleByPercent(dp, scale);
}
} // namespace

// The menu's window: its settings, shared by the items.
class SMenuExWnd : public SPopupWnd
{
public:
    BOOL Load(SXmlNode node);
    SWindow* Item(int id);
    CSize MeasureMenu(int scale);
    void Choose(int id) { EndPopup(id); }
    HWND Owner() const { return m_ownerHwnd; }
    void SetOwner(HWND h) { m_ownerHwnd = h; }
    bool pressedInside = false;

    // Settings for the items, at scale 100.
    CAutoRefPtr<ISkinObj> iconSkin, itemSkin;
    int itemHeight = 30, iconMargin = 6, textMargin = 10, width = 0, minWidth = 0, maxWidth = 0, padding = 2;
    FontDesc font;
    COLORREF colorText = RGBA(0x33, 0x33, 0x33, 0xFF);
    int align = DT_LEFT;
    // In XML order, separators included. The pointers are filled once by Load and belong to the
    // same window as the items, so they go stale when a later LoadMenu replaces that window.
    std::vector<SMenuExItem*> items;

private:
    // Set only while TrackPopupMenu runs the menu. Otherwise it is null, and the relay, which
    // skips hosts without a window, finds nobody to pass events to.
    HWND m_ownerHwnd = nullptr;
};

// One entry or separator of the menu. Font, text color and alignment are copied from the menu at
// construction, so the item's own attributes can override them; everything else is read through
// m_menu, which must outlive the item.
class SMenuExItem : public SWindow
{
public:
    explicit SMenuExItem(SMenuExWnd* menu, bool separator) : m_menu(menu), m_sep(separator)
    {
        m_font = menu->font;
        m_color = menu->colorText;
        m_align = menu->align;
    }
    static const wchar_t* GetClassName() { return L"menuItem"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    bool IsSeparator() const { return m_sep; }
    int Icon() const { return m_icon; }
    void ResetHot() { m_hot = false; }
    bool IsHot() const { return m_hot; }

    // The width the item asks for, in pixels at the scale.
    int WantedWidth(int scale)
    {
        // A separator asks for nothing, so it never widens the menu.
        if (m_sep)
            return 0;
        // At scale 100, a 16 pixel icon with iconMargin 6 and 50 pixels of text with textMargin 10
        // ask for 16 + 12 + 50 + 20 = 98. An absent icon or text drops its margins too.
        int w = 0;
        if (CAutoRefPtr<ISkinObj> icons = Icons(scale); icons && m_icon >= 0)
            w += icons->GetSkinSize().cx + Px(m_menu->iconMargin * 2, scale);
        const SStringW text = GetWindowText();
        if (!text.empty())
        {
            CAutoRefPtr<IFont> f = MakeFont(scale);
            w += (f ? MeasureTextWith(f, text).cx : 0) + Px(m_menu->textMargin * 2, scale);
        }
        return w;
    }

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override
    {
        if (name == L"icon")
        {
            // Parsed into a local first, so a malformed number leaves the current icon in place.
            int v = 0;
            if (!TryParseInt(value, v))
                return E_FAIL;
            m_icon = v;
            Invalidate();
            return S_FALSE;
        }
        if (name == L"font")
        {
            FontDesc d;
            if (!FontDesc::Parse(value, d, m_menu->font))
                return E_FAIL;
            m_font = d;
            return S_OK;
        }
        // Alignment and text color are noted for this class's own painting and then still go to
        // the base class, unlike the icon and font, which end here.
        if (name == L"align")
            m_align = value == L"center" ? DT_CENTER : value == L"right" ? DT_RIGHT : DT_LEFT;
        if (name == L"colortext")
        {
            COLORREF c = 0;
            if (!ParseColor(value, c, &SUiContext::Get().Colors()))
                return E_FAIL;
            m_color = c;
        }
        return SWindow::OnAttribute(name, value, bLoading);
    }

    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        switch (msg)
        {
        case WM_MOUSEHOVER:
        case WM_MOUSELEAVE:
            m_hot = msg == WM_MOUSEHOVER && !m_sep;
            Invalidate();
            return TRUE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Set even by a press on a separator or a disabled item: the flag only records that a
            // press began inside the menu, and the item that gets the release decides whether it
            // may be chosen.
            m_menu->pressedInside = true;
            return TRUE;
        case WM_LBUTTONUP:
            // Only a press made inside the menu chooses: not the release of the press that opened it.
            if (m_menu->pressedInside && !m_sep && !IsDisabled(TRUE))
                m_menu->Choose(GetID());
            return TRUE;
        default:
            return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
        }
    }

    void OnPaint(IRenderTarget* rt) override
    {
        const CRect rc = GetWindowRect();
        const int scale = GetScale();
        if (m_sep)
        {
            const int y = (rc.top + rc.bottom) / 2;
            rt->FillSolidRect(CRect(rc.left + Px(m_menu->iconMargin, scale), y, rc.right - Px(m_menu->iconMargin, scale),
                                    y + std::max(1, Px(1, scale))),
                              kSepColor);
            return;
        }
        // The top byte of the color is its alpha, so a fully transparent background is not drawn.
        if ((GetBkgndColor() >> 24) != 0)
            rt->FillSolidRect(rc, GetBkgndColor());
        if (m_hot && !IsDisabled(TRUE))
        {
            // State 1 is the hot look; a skin with a single state uses its state 0 instead.
            if (m_menu->itemSkin)
                m_menu->itemSkin->DrawByState(rt, rc, std::min(1, m_menu->itemSkin->GetStates() - 1));
            else
                rt->FillSolidRect(rc, kHotColor);
        }
        const SStringW text = GetWindowText();
        int left = rc.left;
        if (CAutoRefPtr<ISkinObj> icons = Icons(scale); icons && m_icon >= 0)
        {
            const CSize is = icons->GetSkinSize();
            int x = rc.left + Px(m_menu->iconMargin, scale);
            // An icon without text is centered in the whole row only when the item is centered;
            // otherwise it keeps its place after the left margin.
            if (text.empty() && m_align == DT_CENTER)
                x = rc.left + (rc.Width() - is.cx) / 2;
            const int y = rc.top + (rc.Height() - is.cy) / 2;
            icons->DrawByState(rt, CRect(x, y, x + is.cx, y + is.cy), m_icon);
            left = x + is.cx + Px(m_menu->iconMargin, scale);
        }
        if (text.empty())
            return;
        CRect box(left + Px(m_menu->textMargin, scale), rc.top, rc.right - Px(m_menu->textMargin, scale), rc.bottom);
        // With no icon drawn, left is still the row's edge, and centered text may use the full
        // width. Beside an icon it is centered in the space that remains.
        if (m_align == DT_CENTER && left == rc.left)
            box = CRect(rc.left, rc.top, rc.right, rc.bottom);
        CAutoRefPtr<IFont> f = MakeFont(scale);
        // The extra reference keeps the target's font alive while the item's font is selected; it
        // is dropped only after the old font has been put back.
        IFont* oldFont = rt->GetCurrentFont();
        if (oldFont)
            oldFont->AddRef();
        if (f)
            rt->SetFont(f);
        const COLORREF oldColor = rt->SetTextColor(IsDisabled(TRUE) ? kGrayText : m_color);
        rt->DrawText(text, &box, m_align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        rt->SetTextColor(oldColor);
        if (oldFont)
        {
            rt->SetFont(oldFont);
            oldFont->Release();
        }
    }

private:
    CAutoRefPtr<ISkinObj> Icons(int scale) const
    {
        // Null without an icon skin, which makes both measuring and painting skip the icon.
        return m_menu->iconSkin ? m_menu->iconSkin->Scale(scale) : CAutoRefPtr<ISkinObj>();
    }
    // The stored font stays at scale 100 and a scaled copy is made on each call, so a change of
    // scale needs no refresh here. The result is null when there is no render factory, so callers
    // test it.
    CAutoRefPtr<IFont> MakeFont(int scale) const
    {
        FontDesc d = m_font;
        d.size = std::max(1, Px(d.size, scale));
        CAutoRefPtr<IFont> f;
        if (IRenderFactory* rf = SUiContext::Get().RenderFactory())
            rf->CreateFont(&f, d);
        return f;
    }

    SMenuExWnd* m_menu;
    bool m_sep;
    bool m_hot = false;
    int m_icon = -1;
    FontDesc m_font;
    COLORREF m_color;
    int m_align;
};

namespace
{
// Hands an item's event to the owner host's root, where the owner's handlers are.
class RelayToOwner : public ISubscriber
{
public:
    explicit RelayToOwner(SMenuExWnd* menu) : m_menu(menu) {}
    // Looks the owner up by window handle at each event, so an owner that is not one of the kit's
    // hosts simply leaves the event unhandled. Returning straight after the call also means the
    // loop over the hosts is not resumed once handlers have run, whatever they opened or closed.
    bool Call(EventArgs* e) override
    {
        if (e->sender == m_menu->GetRoot())
            return false; // the menu's own frame is not one of the owner's controls
        for (SHostWnd* host : SHostWnd::Hosts())
            if (host != m_menu && host->m_hWnd && host->m_hWnd == m_menu->Owner())
            {
                host->GetRoot()->FireEvent(*e);
                return e->handled > 0;
            }
        return false;
    }
    bool Same(const ISubscriber& other) const override { return &other == this; }

private:
    SMenuExWnd* m_menu;
};
} // namespace

// Works in a fixed order: the menu's own settings, the items' defaults, the background, and last
// the items, whose constructors copy those defaults. Fails for a null node and for a menu holding
// nothing but separators.
BOOL SMenuExWnd::Load(SXmlNode node)
{
    if (!node)
        return FALSE;
    SUiContext& ui = SUiContext::Get();
    SWindow* root = GetRoot();
    root->SetAttribute(L"layout", L"vbox", TRUE);
    font = ui.GetDefaultFont();
    SAttrList classStyle;
    // Settings of the menu itself; the rest of its attributes (and its "class") the items take.
    SAttrList forItems;
    for (const auto& [k, v] : node.Attributes())
    {
        const SStringW key = StrLower(k);
        if (key == L"class")
            ui.Styles().GetStyle(v, classStyle);
        else if (key == L"iconskin")
            iconSkin = v.empty() ? nullptr : ui.Skins().GetSkin(v, 100);
        else if (key == L"itemskin")
            itemSkin = v.empty() ? nullptr : ui.Skins().GetSkin(v, 100);
        else if (key == L"itemheight")
            itemHeight = std::max(1, ParseInt(v));
        else if (key == L"iconmargin")
            iconMargin = std::max(0, ParseInt(v));
        else if (key == L"textmargin")
            textMargin = std::max(0, ParseInt(v));
        else if (key == L"width")
            width = std::max(0, ParseInt(v));
        else if (key == L"minwidth")
            minWidth = std::max(0, ParseInt(v));
        else if (key == L"maxwidth")
            maxWidth = std::max(0, ParseInt(v));
        else if (key == L"padding")
            padding = std::max(0, ParseInt(v));
        else if (key == L"trctx" || key == L"skin")
            root->SetAttribute(key, v, TRUE);
        else if (key == L"colorbkgnd")
            root->SetAttribute(key, v, TRUE);
        else
            forItems.emplace_back(key, v);
    }
    // The class style and the menu's own attributes are the items' defaults.
    SAttrList defaults = classStyle;
    // The class style goes first so that the menu's own attributes, applied later, overwrite it:
    // "center" in the class and "right" on the menu give right-aligned items.
    defaults.insert(defaults.end(), forItems.begin(), forItems.end());
    for (const auto& [k, v] : defaults)
    {
        const SStringW key = StrLower(k);
        if (key == L"font")
            FontDesc::Parse(v, font, font);
        else if (key == L"align")
            align = v == L"center" ? DT_CENTER : v == L"right" ? DT_RIGHT : DT_LEFT;
        else if (key == L"colortext")
            ParseColor(v, colorText, &ui.Colors());
        else if (key == L"colorbkgnd" && !node.HasAttribute(L"colorBkgnd"))
            root->SetAttribute(key, v, TRUE);
    }
    // White is the last resort, used when neither the menu nor its class gave a visible background
    // and the menu names no skin.
    if (!(GetRoot()->GetBkgndColor() >> 24) && !node.HasAttribute(L"skin"))
        root->SetAttribute(L"colorBkgnd", L"#FFFFFF", TRUE);
    root->SetAttribute(L"padding", std::to_wstring(padding), TRUE);
    for (SXmlNode n : node.Children())
    {
        // Children with other tags are skipped without failing the load.
        const SStringW tag = StrLower(n.Name());
        const bool sep = tag == L"sep";
        if (!sep && tag != L"menuitem" && tag != L"item")
            continue;
        auto* item = new SMenuExItem(this, sep);
        root->InsertChild(item);
        item->InitFromXml(n);
        // Defaults are applied after the item has read its XML and only where the node is silent,
        // so an item's own height wins. Otherwise a separator gets 5 and an entry gets itemHeight.
        if (!n.HasAttribute(L"height"))
            item->SetAttribute(L"height", std::to_wstring(sep ? 5 : itemHeight), TRUE);
        if (!n.HasAttribute(L"width"))
            item->SetAttribute(L"width", L"-2", TRUE);
        items.push_back(item);
    }
    if (std::none_of(items.begin(), items.end(), [](SMenuExItem* i) { return !i->IsSeparator(); }))
        return FALSE;
    // One relay serves all the listed events. It is subscribed after the items are built, so
    // nothing raised while they load is passed on.
    auto relay = std::make_shared<RelayToOwner>(this);
    for (int id : kRelayed)
        root->subscribeEvent(id, relay);
    return TRUE;
}

// When ids repeat, the first item in XML order is returned. Separators are skipped even if they
// carry the id.
SWindow* SMenuExWnd::Item(int id)
{
    for (SMenuExItem* i : items)
        if (!i->IsSeparator() && i->GetID() == id)
            return i;
    return nullptr;
}

// The items' heights are measured without a scale argument, so the root must already have been
// given the scale, as TrackPopupMenu does before calling this. Hidden items add neither width nor
// height.
CSize SMenuExWnd::MeasureMenu(int scale)
{
    int w = 0, h = 0;
    for (SMenuExItem* i : items)
    {
        if (!i->IsVisible(FALSE))
            continue;
        w = std::max(w, i->WantedWidth(scale));
        h += i->MeasureSize(CSize()).cy;
    }
    // A fixed width overrides what the items ask for. Otherwise the maximum is applied last and
    // beats the minimum: a wanted 90 with minWidth 120 and maxWidth 100 gives 100, and a padding
    // of 2 then makes it 104.
    if (width > 0)
        w = Px(width, scale);
    else
    {
        if (minWidth > 0)
            w = std::max(w, Px(minWidth, scale));
        if (maxWidth > 0)
            w = std::min(w, Px(maxWidth, scale));
    }
    const int pad = Px(padding, scale) * 2;
    return CSize(std::max(1, w + pad), std::max(1, h + pad));
}

SMenuEx::SMenuEx() = default;
SMenuEx::~SMenuEx() = default;

BOOL SMenuEx::LoadMenu(const SStringW& resId)
{
    SXmlDoc doc;
    if (!SUiContext::Get().Providers().LoadXml(resId, doc))
        return FALSE;
    return LoadMenu(doc.Root());
}

// Loads into a new window and swaps it in only on success, so a failed load leaves the previous
// menu usable. A successful one destroys the old window, and with it the items handed out earlier
// by GetMenuItem.
BOOL SMenuEx::LoadMenu(SXmlNode node)
{
    auto wnd = std::make_unique<SMenuExWnd>();
    if (!wnd->Load(node))
        return FALSE;
    m_wnd = std::move(wnd);
    return TRUE;
}

UINT SMenuEx::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale)
{
    // A menu that is already running is not opened again; the 0 returned reads like nothing
    // chosen.
    if (!m_wnd || m_wnd->IsRunning())
        return 0;
    SWindow* root = m_wnd->GetRoot();
    // The scale has to reach the root before measuring, because item heights depend on it.
    root->SendSwndMessage(UM_SET_SCALE, static_cast<WPARAM>(scale));
    const CSize size = m_wnd->MeasureMenu(root->GetScale());
    // The window is reused between runs, so the highlight and the press left from the last run are
    // cleared. A stale press would let the release of the opening click choose an item.
    for (SMenuExItem* i : m_wnd->items)
        i->ResetHot();
    m_wnd->pressedInside = false;
    m_wnd->SetOwner(owner);
    const CRect rc = SPopupWnd::Place(POINT{x, y}, size, y);
    const int id = m_wnd->RunModal(owner, rc);
    m_wnd->SetOwner(nullptr);
    // The owner is checked again because it may have been destroyed while the menu ran. The
    // message carries only the low 16 bits: an id of 70000 arrives as 4464, while the return value
    // keeps it whole.
    if (id != 0 && !(flags & TPM_RETURNCMD) && owner && IsWindow(owner))
        SendMessageW(owner, WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF), 0);
    return static_cast<UINT>(id);
}

void SMenuEx::EndMenu(int id)
{
    // If the innermost pop-up is of another kind, or there is none, the cast gives null and
    // nothing happens.
    if (auto* menu = dynamic_cast<SMenuExWnd*>(SPopupWnd::Current()))
        menu->Choose(id);
}

bool SMenuEx::IsMenuRunning()
{
    return dynamic_cast<SMenuExWnd*>(SPopupWnd::Current()) != nullptr;
}

SWindow* SMenuEx::GetMenuItem(int id)
{
    return m_wnd ? m_wnd->Item(id) : nullptr;
}

SHostWnd* SMenuEx::GetHost()
{
    return m_wnd.get();
}
} // namespace SOUI
