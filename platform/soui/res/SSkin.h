#pragma once
// The kit's skin classes.
#include "platform/soui/res/ISkinObj.h"

#include <vector>

namespace SOUI
{
class SSkinBase : public TObjRefImpl<ISkinObj>
{
public:
    explicit SSkinBase(SUiContext* ctx) : m_ctx(ctx) {}
    SStringW GetName() const override { return m_name; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value) override;
    void OnInitFinished() override {}
    int GetScale() const override { return m_scale; }
    CAutoRefPtr<ISkinObj> Scale(int scale) override;

protected:
    // A new object of the same class with this one's attributes, for the scale.
    virtual CAutoRefPtr<SSkinBase> MakeScaled(int scale) = 0;
    // Copies the definition into a new skin, sets the scale and finishes it.
    CAutoRefPtr<ISkinObj> Rebuild(CAutoRefPtr<SSkinBase> skin, int scale) const;

    SUiContext* m_ctx;
    SStringW m_name;
    int m_scale = 100;
    SAttrList m_attrs; // as defined, replayed for scaled copies
};

// "imglist": a picture of 'states' equal slices, side by side or stacked ("vertical").
class SSkinImgList : public SSkinBase
{
public:
    using SSkinBase::SSkinBase;
    SStringW GetClassName() const override { return L"imglist"; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value) override;
    void OnInitFinished() override;
    int GetStates() const override { return m_states; }
    CSize GetSkinSize() const override;
    void DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 0xFF) override;

    IBitmap* GetImage() const { return m_image; }
    void SetImage(IBitmap* image) { m_image = image; }
    CRect SliceOf(int state) const;

protected:
    CAutoRefPtr<SSkinBase> MakeScaled(int scale) override;
    UINT ExpandMode() const;

    CAutoRefPtr<IBitmap> m_image;
    SStringW m_src;
    int m_states = 1;
    bool m_vertical = false;
    bool m_tile = false;
    FilterLevel m_filter = kLow_FilterLevel;
};

// "imgframe": an imglist whose slices are drawn as nine-patches ("margin" l,t,r,b / x,y / m).
class SSkinImgFrame : public SSkinImgList
{
public:
    using SSkinImgList::SSkinImgList;
    SStringW GetClassName() const override { return L"imgframe"; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value) override;
    void DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 0xFF) override;
    CRect GetMargin() const { return m_margin; }

protected:
    CAutoRefPtr<SSkinBase> MakeScaled(int scale) override;
    CRect m_margin;
};

// "color" / "colorrect": filled (optionally rounded) rectangles, one colour per state.
class SSkinColorRect : public SSkinBase
{
public:
    using SSkinBase::SSkinBase;
    SStringW GetClassName() const override { return L"colorrect"; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value) override;
    int GetStates() const override { return 4; }
    CSize GetSkinSize() const override { return CSize(); }
    void DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 0xFF) override;

protected:
    CAutoRefPtr<SSkinBase> MakeScaled(int scale) override;
    COLORREF m_colors[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
    COLORREF m_border = CR_INVALID;
    CPoint m_corner;
};

// Scroll-bar parts, packed into the state DrawByState takes.
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_THUMB = 2;
constexpr int SB_RAIL = 3;
constexpr int MakeSbState(int part, int state, bool vertical)
{
    return part | (state << 8) | (vertical ? 0x10000 : 0);
}

// "scrollbar": a picture of four columns (normal, hover, pushed, disabled) and four rows (line
// up, line down, thumb, rail); each cell is drawn as a nine-patch with "margin", for vertical
// and horizontal bars alike.
class SSkinScrollbar : public SSkinImgFrame
{
public:
    using SSkinImgFrame::SSkinImgFrame;
    SStringW GetClassName() const override { return L"scrollbar"; }
    int GetStates() const override { return 4; }
    CSize GetSkinSize() const override;
    void DrawByState(IRenderTarget* rt, const RECT& rc, int sbState, BYTE alpha = 0xFF) override;
    CRect PartRect(int part, int state, bool vertical) const;

protected:
    CAutoRefPtr<SSkinBase> MakeScaled(int scale) override;
};

// "skinani": a skin whose states are the frames of an animation.
class SSkinAni : public SSkinBase
{
public:
    using SSkinBase::SSkinBase;
    virtual int GetFrameCount() const = 0;
    // Milliseconds the frame stays.
    virtual int GetFrameDelay(int frame) const = 0;
    void SelectActiveFrame(int frame) { m_active = frame; }
    int GetActiveFrame() const { return m_active; }

protected:
    int m_active = 0;
};

// "gif": the frames and delays of a GIF picture ("src").
class SSkinGif : public SSkinAni
{
public:
    using SSkinAni::SSkinAni;
    SStringW GetClassName() const override { return L"gif"; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value) override;
    int GetStates() const override { return GetFrameCount(); }
    CSize GetSkinSize() const override;
    void DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 0xFF) override;
    int GetFrameCount() const override { return static_cast<int>(m_frames.size()); }
    int GetFrameDelay(int frame) const override;
    bool LoadFromMemory(const void* data, size_t size);

protected:
    CAutoRefPtr<SSkinBase> MakeScaled(int scale) override;
    std::vector<GifFrame> m_frames;
};

// "none", "low", "medium", "high" (any case); false for anything else.
bool ParseFilterLevel(const SStringW& text, FilterLevel& out);
// "m", "x,y" or "l,t,r,b".
bool ParseMargin(const SStringW& text, CRect& out);
} // namespace SOUI
