/*
 * Turns text attributes into skins and draws one state of a skin into a rectangle. A skin is built
 * by SetAttribute calls followed by OnInitFinished; accepted attributes other than the name are
 * kept as text in m_attrs. Scale replays that text into a fresh object of the same class, so each
 * copy is made from the definition and not from pixels already resized. Picture skins cut a slice
 * out of one bitmap, the colour skin fills and outlines, and the GIF skin treats its frames as
 * states.
 */
#include "platform/soui/res/SSkin.h"

#include "platform/soui/res/SNamedValue.h"
#include "platform/soui/res/SUiContext.h"

#include <algorithm>

namespace SOUI
{
// Case and surrounding blanks are ignored; an unknown word leaves out as it was, so a caller's
// default survives.
bool ParseFilterLevel(const SStringW& text, FilterLevel& out)
{
    const struct
    {
        const wchar_t* name;
        FilterLevel level;
    } levels[] = {{L"none", kNone_FilterLevel},
                  {L"low", kLow_FilterLevel},
                  {L"medium", kMedium_FilterLevel},
                  {L"high", kHigh_FilterLevel}};
    for (const auto& l : levels)
        if (StrEqualNoCase(StrTrim(text), l.name))
        {
            out = l.level;
            return true;
        }
    return false;
}

// Two numbers are mirrored: "3,5" gives left 3, top 5, right 3, bottom 5. Three numbers, or more
// than four, are refused with out unchanged.
bool ParseMargin(const SStringW& text, CRect& out)
{
    std::vector<int> v;
    if (!ParseIntList(text, v))
        return false;
    if (v.size() == 1)
        out = CRect(v[0], v[0], v[0], v[0]);
    else if (v.size() == 2)
        out = CRect(v[0], v[1], v[0], v[1]);
    else if (v.size() == 4)
        out = CRect(v[0], v[1], v[2], v[3]);
    else
        return false;
    return true;
}

HRESULT SSkinBase::SetAttribute(const SStringW& name, const SStringW& value)
{
    if (StrEqualNoCase(name, L"name"))
    {
        // The name is not added to m_attrs. S_FALSE still counts as accepted, since
        // SSkinPool::LoadSkins drops a skin only on E_FAIL.
        m_name = value;
        return S_FALSE;
    }
    return E_FAIL;
}

// The scale is an absolute percentage of the definition: asking a 150 copy for 200 gives twice the
// defined size, not three times.
CAutoRefPtr<ISkinObj> SSkinBase::Scale(int scale)
{
    if (scale == m_scale)
        return CAutoRefPtr<ISkinObj>(this);
    return Rebuild(MakeScaled(scale), scale);
}

CAutoRefPtr<ISkinObj> SSkinBase::Rebuild(CAutoRefPtr<SSkinBase> skin, int scale) const
{
    if (!skin)
        return nullptr;
    // The scale must be set before the replay, because margins, corner sizes and GIF frames are
    // scaled inside SetAttribute.
    skin->m_scale = scale;
    for (const auto& a : m_attrs)
        skin->SetAttribute(a.first, a.second);
    // Comes last because an image list can resize its picture only once the number and direction
    // of its slices are known.
    skin->OnInitFinished();
    return CAutoRefPtr<ISkinObj>(skin.get());
}

// --- imglist ---

HRESULT SSkinImgList::SetAttribute(const SStringW& name, const SStringW& value)
{
    HRESULT hr = E_FAIL;
    if (StrEqualNoCase(name, L"src"))
    {
        m_src = value;
        m_image = m_ctx ? m_ctx->LoadImage(value) : nullptr;
        hr = m_image ? S_OK : E_FAIL;
    }
    else if (StrEqualNoCase(name, L"states"))
    {
        int n = 0;
        // At least one state is required, as GetSkinSize divides by m_states.
        hr = TryParseInt(value, n) && n >= 1 ? S_OK : E_FAIL;
        if (hr == S_OK)
            m_states = n;
    }
    else if (StrEqualNoCase(name, L"vertical"))
        m_vertical = ParseBool(value), hr = S_OK;
    else if (StrEqualNoCase(name, L"tile"))
        m_tile = ParseBool(value), hr = S_OK;
    else if (StrEqualNoCase(name, L"filterLevel"))
        hr = ParseFilterLevel(value, m_filter) ? S_OK : E_FAIL;
    else
        return SSkinBase::SetAttribute(name, value);
    // Only accepted values are recorded, in the order given, so on replay a repeated attribute
    // again ends with its last value.
    if (hr != E_FAIL)
        m_attrs.emplace_back(name, value);
    return hr;
}

// Resizes the picture for scales other than 100; a failed resize keeps the original. It replaces
// m_image, so it must run once per object: a second call would scale the scaled picture again.
void SSkinImgList::OnInitFinished()
{
    if (!m_image || m_scale == 100)
        return;
    // Each slice scales on its own, so slices stay equal and whole.
    const CSize slice = SSkinImgList::GetSkinSize();
    // A picture 32 wide with 3 states has slices of 10, which become 15 at 150, so the new width
    // is 45. Scaling the whole picture to 48 would give slices of 16 and shift the cell borders.
    // The minimum of 1 keeps tiny slices from vanishing.
    const CSize scaledSlice(std::max(1, ScaleByPercent(slice.cx, m_scale)),
                            std::max(1, ScaleByPercent(slice.cy, m_scale)));
    const int w = m_vertical ? scaledSlice.cx : scaledSlice.cx * m_states;
    const int h = m_vertical ? scaledSlice.cy * m_states : scaledSlice.cy;
    CAutoRefPtr<IBitmap> scaled;
    if (SUCCEEDED(m_image->Scale(&scaled, w, h, kHigh_FilterLevel)))
        m_image = scaled;
}

// The division drops leftover pixels, so 32 pixels in 3 states give slices of 10 and the last 2
// are not drawn.
CSize SSkinImgList::GetSkinSize() const
{
    if (!m_image)
        return CSize();
    const CSize size = m_image->Size();
    return m_vertical ? CSize(size.cx, size.cy / m_states) : CSize(size.cx / m_states, size.cy);
}

// A state outside the range uses slice 0, so a one-state picture serves all states. The size call
// is qualified because SSkinScrollbar overrides GetSkinSize with the size of a cell.
CRect SSkinImgList::SliceOf(int state) const
{
    if (state < 0 || state >= m_states)
        state = 0;
    const CSize slice = SSkinImgList::GetSkinSize();
    return m_vertical ? CRect(CPoint(0, slice.cy * state), slice) : CRect(CPoint(slice.cx * state, 0), slice);
}

UINT SSkinImgList::ExpandMode() const
{
    return MakeExpandMode(m_tile ? EM_TILE : EM_STRETCH, m_filter);
}

void SSkinImgList::DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha)
{
    if (rt && m_image)
        rt->DrawBitmapEx(rc, m_image, SliceOf(state), ExpandMode(), alpha);
}

// Returns a bare object that Rebuild fills in. A derived class needs its own override, or its
// scaled copies would be of the base class.
CAutoRefPtr<SSkinBase> SSkinImgList::MakeScaled(int)
{
    return MakeRef<SSkinImgList>(m_ctx);
}

// --- imgframe ---

HRESULT SSkinImgFrame::SetAttribute(const SStringW& name, const SStringW& value)
{
    if (!StrEqualNoCase(name, L"margin"))
        return SSkinImgList::SetAttribute(name, value);
    CRect m;
    if (!ParseMargin(value, m))
        return E_FAIL;
    // The sides are scaled with the object's own scale: "4" becomes 6 on each side at 150.
    m_margin = CRect(ScaleByPercent(m.left, m_scale), ScaleByPercent(m.top, m_scale),
                     ScaleByPercent(m.right, m_scale), ScaleByPercent(m.bottom, m_scale));
    // The unscaled text is recorded; storing the scaled numbers would make a later copy scale them
    // twice.
    m_attrs.emplace_back(name, value);
    return S_OK;
}

void SSkinImgFrame::DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha)
{
    if (rt && m_image)
        rt->DrawBitmap9Patch(rc, m_image, SliceOf(state), m_margin, ExpandMode(), alpha);
}

CAutoRefPtr<SSkinBase> SSkinImgFrame::MakeScaled(int)
{
    return MakeRef<SSkinImgFrame>(m_ctx);
}

// --- colorrect ---

HRESULT SSkinColorRect::SetAttribute(const SStringW& name, const SStringW& value)
{
    // The position in this table is the state number that DrawByState uses to index m_colors.
    const wchar_t* names[] = {L"normalColor", L"hoverColor", L"pushColor", L"disableColor"};
    HRESULT hr = E_FAIL;
    bool known = false;
    for (int i = 0; i < 4; ++i)
        if (StrEqualNoCase(name, names[i]))
        {
            known = true;
            hr = ParseColor(value, m_colors[i], m_ctx ? &m_ctx->Colors() : nullptr) ? S_OK : E_FAIL;
        }
    if (!known && StrEqualNoCase(name, L"borderColor"))
    {
        known = true;
        hr = ParseColor(value, m_border, m_ctx ? &m_ctx->Colors() : nullptr) ? S_OK : E_FAIL;
    }
    if (!known && StrEqualNoCase(name, L"cornerSize"))
    {
        known = true;
        CRect m;
        if (ParseMargin(value, m))
        {
            // Only the first two margin values count, as horizontal and vertical radius: "6" gives
            // 6 by 6 and "6,3" gives 6 by 3.
            m_corner = CPoint(ScaleByPercent(m.left, m_scale), ScaleByPercent(m.top, m_scale));
            hr = S_OK;
        }
    }
    if (!known)
        return SSkinBase::SetAttribute(name, value);
    if (hr != E_FAIL)
        m_attrs.emplace_back(name, value);
    return hr;
}

void SSkinColorRect::DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha)
{
    if (!rt)
        return;
    if (state < 0 || state > 3)
        state = 0;
    // A state without a colour of its own falls back to the normal one; if that is unset too,
    // nothing is filled but a border may still be drawn.
    COLORREF c = m_colors[state] != CR_INVALID ? m_colors[state] : m_colors[0];
    if (c != CR_INVALID)
    {
        // The colour's own alpha, held in the top byte, is multiplied by the requested one: 128
        // with 128 gives 128 * 128 / 255 = 64.
        c = (c & 0x00FFFFFF) | (static_cast<COLORREF>(GetAValue(c) * alpha / 255) << 24);
        if (m_corner.x > 0 && m_corner.y > 0)
            rt->FillSolidRoundRect(rc, m_corner, c);
        else
            rt->FillSolidRect(rc, c);
    }
    if (m_border != CR_INVALID)
    {
        CAutoRefPtr<IPen> pen;
        if (m_ctx && m_ctx->RenderFactory() &&
            SUCCEEDED(m_ctx->RenderFactory()->CreatePen(&pen, PS_SOLID, m_border, 1)))
        {
            // The previous pen is held here and put back after the outline, so later drawing on
            // the target is not affected.
            CAutoRefPtr<IPen> old = rt->GetCurrentPen();
            rt->SetPen(pen);
            if (m_corner.x > 0 && m_corner.y > 0)
                rt->DrawRoundRect(rc, m_corner);
            else
                rt->DrawRectangle(rc);
            rt->SetPen(old);
        }
    }
}

CAutoRefPtr<SSkinBase> SSkinColorRect::MakeScaled(int)
{
    return MakeRef<SSkinColorRect>(m_ctx);
}

// --- scrollbar ---

CRect SSkinScrollbar::PartRect(int part, int state, bool vertical) const
{
    if (!m_image)
        return CRect();
    // A horizontal bar draws the same cells; their nine-patch margins stretch them along it.
    (void)vertical;
    const CSize size = m_image->Size();
    const CSize cell(size.cx / 4, size.cy / 4);
    // Columns are states and rows are parts. In a 64 by 64 picture, the hovered thumb (state 1,
    // part 2) is the 16 by 16 cell at x 16, y 32. Values out of range are clamped to the nearest
    // cell.
    return CRect(CPoint(cell.cx * std::clamp(state, 0, 3), cell.cy * std::clamp(part, 0, 3)), cell);
}

// One thumb cell stands for the skin's size, not the whole sheet.
CSize SSkinScrollbar::GetSkinSize() const
{
    return PartRect(SB_THUMB, 0, true).Size();
}

void SSkinScrollbar::DrawByState(IRenderTarget* rt, const RECT& rc, int sbState, BYTE alpha)
{
    if (!rt || !m_image)
        return;
    // Undoes MakeSbState: 0x10102 is part 2 (thumb), state 1, with the vertical bit set.
    const int part = sbState & 0xFF, state = (sbState >> 8) & 0xFF;
    const bool vertical = (sbState & 0x10000) != 0;
    rt->DrawBitmap9Patch(rc, m_image, PartRect(part, state, vertical), m_margin, ExpandMode(), alpha);
}

CAutoRefPtr<SSkinBase> SSkinScrollbar::MakeScaled(int)
{
    return MakeRef<SSkinScrollbar>(m_ctx);
}

// --- gif ---

bool SSkinGif::LoadFromMemory(const void* data, size_t size)
{
    // Frames are gathered locally and moved into m_frames only after a successful load, so bad
    // data leaves the current animation intact.
    std::vector<GifFrame> frames;
    if (!m_ctx || !m_ctx->RenderFactory() ||
        FAILED(m_ctx->RenderFactory()->LoadGifFromMemory(frames, data, size)))
        return false;
    if (m_scale != 100)
        for (GifFrame& f : frames)
        {
            CAutoRefPtr<IBitmap> scaled;
            const CSize s = f.bitmap->Size();
            // A frame that can't be resized stays in the list at its original size, which keeps
            // frame numbers and delays in step.
            if (SUCCEEDED(f.bitmap->Scale(&scaled, std::max(1, ScaleByPercent(s.cx, m_scale)),
                                          std::max(1, ScaleByPercent(s.cy, m_scale)), kHigh_FilterLevel)))
                f.bitmap = scaled;
        }
    m_frames = std::move(frames);
    return true;
}

HRESULT SSkinGif::SetAttribute(const SStringW& name, const SStringW& value)
{
    if (!StrEqualNoCase(name, L"src"))
        return SSkinAni::SetAttribute(name, value);
    std::vector<BYTE> bytes;
    if (!m_ctx || !m_ctx->Providers().GetRawBuffer(value, bytes) ||
        !LoadFromMemory(bytes.data(), bytes.size()))
        return E_FAIL;
    m_attrs.emplace_back(name, value);
    return S_OK;
}

CSize SSkinGif::GetSkinSize() const
{
    return m_frames.empty() ? CSize() : m_frames[0].bitmap->Size();
}

int SSkinGif::GetFrameDelay(int frame) const
{
    if (frame < 0 || frame >= GetFrameCount())
        return 0;
    return m_frames[static_cast<size_t>(frame)].delayMs;
}

void SSkinGif::DrawByState(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha)
{
    if (!rt || m_frames.empty())
        return;
    // An index outside the animation, such as -1, means the active frame. That is clamped as well,
    // because SelectActiveFrame stores a number without checking it.
    if (state < 0 || state >= GetFrameCount())
        state = std::clamp(m_active, 0, GetFrameCount() - 1);
    IBitmap* bmp = m_frames[static_cast<size_t>(state)].bitmap;
    rt->DrawBitmapEx(rc, bmp, CRect(CPoint(0, 0), bmp->Size()), MakeExpandMode(EM_STRETCH, kLow_FilterLevel),
                     alpha);
}

CAutoRefPtr<SSkinBase> SSkinGif::MakeScaled(int)
{
    return MakeRef<SSkinGif>(m_ctx);
}
} // namespace SOUI
