#pragma once
// "img": a picture control. It shows a bitmap when one is set (stretched, or tiled with "tile",
// fitted with its aspect ratio with "keepAspect"), else the slice "iconIndex" of its "skin".
// Its desired size is the bitmap's or the skin slice's.
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
class SImageWnd : public SWindow
{
public:
    SImageWnd();
    ~SImageWnd() override;
    static const wchar_t* GetClassName() { return L"img"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // The skin and the slice shown; autoSize lays the window out again for the new size.
    BOOL SetSkin(ISkinObj* skin, int iconIndex = 0, BOOL autoSize = TRUE);
    ISkinObj* GetSkin() const { return m_pSkin; }
    // The slice of the skin; FALSE when the skin has no such slice.
    BOOL SetIcon(int iconIndex);
    int GetIcon() const { return m_iIcon; }
    // A bitmap shown in place of the skin (null shows the skin again), drawn with the filter.
    void SetImage(IBitmap* image, FilterLevel filter = kNone_FilterLevel);
    IBitmap* GetImage() const { return m_pImg; }
    // EM_TILE with "tile", else EM_STRETCH.
    UINT GetExpandMode() const { return m_bTile ? EM_TILE : EM_STRETCH; }
    BOOL IsKeepAspect() const { return m_bKeepAspect; }

    CSize GetDesiredSize() const override;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;
    // Where a picture of this size goes in rc: all of it, or fitted and centred with keepAspect.
    CRect PictureRect(const CRect& rc, CSize picture) const;

    CAutoRefPtr<ISkinObj> m_pSkin;
    int m_iIcon = 0;
    BOOL m_bTile = FALSE;
    BOOL m_bKeepAspect = FALSE;
    CAutoRefPtr<IBitmap> m_pImg;
    FilterLevel m_fl = kNone_FilterLevel;
};
} // namespace SOUI
