#pragma once
// "div": a window with a vertical and a horizontal scroll bar. Each bar keeps a range (min, max),
// a page and a position; a bar is shown while its content is longer than its page. The bars
// are drawn with a "scrollbar" skin ("sbSkin") outside the client area, so children never
// paint over them. The wheel, the bars' arrows, rail and thumb scroll; every change of a
// position fires EVT_SCROLL (10004) once the view has moved.
#include "platform/soui/core/SWindow.h"
#include "platform/soui/res/SSkin.h"

namespace SOUI
{
// Scroll codes (Windows' numbers; line up and down are SSkin.h's).
constexpr UINT SB_PAGEUP = 2;
constexpr UINT SB_PAGEDOWN = 3;
constexpr UINT SB_THUMBPOSITION = 4;
constexpr UINT SB_THUMBTRACK = 5;
constexpr UINT SB_TOP = 6;
constexpr UINT SB_BOTTOM = 7;
constexpr UINT SB_ENDSCROLL = 8;

// Bars, as ShowScrollBar takes them.
constexpr int SSB_NULL = 0;
constexpr int SSB_HORZ = 1;
constexpr int SSB_VERT = 2;
constexpr int SSB_BOTH = SSB_HORZ | SSB_VERT;

// One bar's state: positions run from nMin to nMax - nPage + 1.
struct SScrollInfo
{
    int nMin = 0;
    int nMax = 0;
    int nPage = 0;
    int nPos = 0;
};

struct EventScroll : EventArgs
{
    explicit EventScroll(SObject* sender) : EventArgs(sender, EVT_SCROLL) {}
    UINT nSbCode = 0;
    int nPos = 0;
    BOOL bVertical = FALSE;
};

class SPanel : public SWindow
{
public:
    SPanel();

    static const wchar_t* GetClassName() { return L"div"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // The window less the shown bars (a panel's padding applies to its content, inside this).
    CRect GetClientRect() const override;
    CRect GetChildrenClipRect() const override { return GetClientRect(); }
    CRect GetScrollBarRect(BOOL bVertical) const;
    // A part of a shown bar (SB_LINEUP, SB_LINEDOWN, SB_THUMB, SB_RAIL); empty when hidden.
    CRect GetSbPartRect(BOOL bVertical, int part) const;
    // The bar width in pixels at the window's scale.
    int GetSbWidth() const;

    BOOL ShowScrollBar(int wBar, BOOL bShow);
    BOOL HasScrollBar(BOOL bVertical) const;
    int GetShownBars() const { return m_bars; }

    // Sets a bar's range and page; the position is kept inside the new range.
    BOOL SetScrollInfo(const SScrollInfo& si, BOOL bVertical);
    SScrollInfo GetScrollInfo(BOOL bVertical) const { return bVertical ? m_siVer : m_siHor; }
    BOOL SetScrollRange(BOOL bVertical, int nMinPos, int nMaxPos, BOOL bRedraw = TRUE);
    BOOL GetScrollRange(BOOL bVertical, int* lpMinPos, int* lpMaxPos) const;
    int GetScrollPos(BOOL bVertical) const { return bVertical ? m_siVer.nPos : m_siHor.nPos; }
    // The largest position the bar takes (max - page + 1, not below min).
    int GetScrollMaxPos(BOOL bVertical) const;
    // Scrolls to the position (clamped) as a thumb drop does; TRUE when it moved.
    BOOL SetScrollPos(BOOL bVertical, int nNewPos, BOOL bRedraw = TRUE);

    // One scroll step: SB_LINEUP/LINEDOWN by the line size, SB_PAGEUP/PAGEDOWN by the page,
    // SB_THUMBTRACK/THUMBPOSITION to nPos, SB_TOP/BOTTOM to the ends. TRUE when the position
    // changed; then the view has moved and EVT_SCROLL has been fired.
    virtual BOOL OnScroll(BOOL bVertical, UINT uCode, int nPos);
    // Pixels one line (an arrow press, a wheel notch) scrolls: "scrollSpeed".
    virtual int GetScrollLineSize(BOOL bVertical);

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    // Called after a position changed, before EVT_SCROLL: a view moves its content here.
    virtual void OnScrollPosChanged(BOOL bVertical);
    // Places the children inside the client area (area: the window less its padding).
    virtual void ArrangeChildren(SLayoutNode& node, const CRect& area, int scale);
    // The padding's four insets, as the layout applied them to area.
    static CRect PaddingOf(const SLayoutNode& node, const CRect& area);
    void DrawScrollBar(IRenderTarget* rt, BOOL bVertical);
    // The wheel and the mouse on the bars (or dragging the thumb); FALSE for what is not theirs.
    BOOL OnBarMouse(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

    SScrollInfo m_siVer, m_siHor;
    int m_bars = SSB_NULL;
    CAutoRefPtr<ISkinObj> m_sbSkin;
    SStringW m_sbSkinName;
    SLayoutSize m_sbWidth;     // "sbWidth"; 0: the skin's cell width, else 12dp
    SLayoutSize m_sbArrowSize; // "sbArrowSize"; negative: as wide as the bar
    SLayoutSize m_scrollSpeed; // "scrollSpeed"

private:
    // The bar part under a point: (vertical, part) or part -1.
    std::pair<BOOL, int> HitBar(POINT pt) const;
    int ThumbPosFromPoint(BOOL bVertical, POINT pt) const;
    void RefreshSkin();

    struct ThumbDrag
    {
        bool active = false;
        BOOL vertical = FALSE;
        int grabOffset = 0; // pointer to the thumb's start, along the bar
    } m_drag;
    std::pair<BOOL, int> m_hot{FALSE, -1};
    std::pair<BOOL, int> m_pushed{FALSE, -1};
};
} // namespace SOUI
