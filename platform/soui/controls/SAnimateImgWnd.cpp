/*
 * Plays a skin's states as frames on a kit timer. Start notes the clock time and sets the timer,
 * each tick advances by the time really passed, and Stop ends it. A wish to play that can't be met
 * yet is kept in m_wantPlay, and OnPaint tries Start again.
 */
#include "platform/soui/controls/SAnimateImgWnd.h"

#include "platform/soui/res/SUiContext.h"
#include "platform/win/MessageClock.h"

namespace SOUI
{
SAnimateImgWnd::SAnimateImgWnd()
{
    SetMsgTransparent(TRUE);
}

BOOL SAnimateImgWnd::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

CSize SAnimateImgWnd::GetDesiredSize() const
{
    return m_pSkin ? m_pSkin->GetSkinSize() : CSize();
}

void SAnimateImgWnd::Start()
{
    m_wantPlay = true;
    // m_wantPlay is already set, so a later paint retries once a skin with several frames is
    // there.
    if (FrameCount() <= 1 || m_nSpeed <= 0)
        return; // nothing to animate
    m_nLoops = 0;
    m_lastStep = MessageClock::Now();
    m_playing = SetTimer(kFrameTimer, static_cast<UINT>(m_nSpeed)) != FALSE;
}

void SAnimateImgWnd::Stop()
{
    m_wantPlay = false; // a stopped animation stays stopped until Start
    if (m_playing)
        KillTimer(kFrameTimer);
    m_playing = false;
}

HRESULT SAnimateImgWnd::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"skin")
    {
        if (!LookUpSkin(value, m_pSkin))
            return E_FAIL;
        // The old index may lie beyond the new skin's states.
        m_iCurFrame = 0;
        Invalidate();
        return S_OK;
    }
    if (name == L"speed")
    {
        int v = 0;
        if (!TryParseInt(value, v) || v <= 0)
            return E_FAIL;
        m_nSpeed = v;
        // Start also sets the count of finished rounds back to 0.
        if (m_playing)
            Start(); // the new pace from now on
        return S_FALSE;
    }
    if (name == L"autostart")
    {
        m_wantPlay = ParseBool(value);
        return S_FALSE;
    }
    if (name == L"repeat")
    {
        int v = 0;
        if (!TryParseInt(value, v))
            return E_FAIL;
        m_nRepeat = v;
        return S_FALSE;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}

BOOL SAnimateImgWnd::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg != WM_TIMER || wParam != kFrameTimer)
        return SWindow::ProcessSwndMessage(msg, wParam, lParam, result);
    result = 0;
    const int n = FrameCount();
    // A tick that finds nothing playing is consumed without a step.
    if (!m_playing || n <= 1)
        return TRUE;
    // As many frames as the clock moved by whole steps (a late tick catches up).
    const std::uint64_t now = MessageClock::Now();
    // m_nSpeed can't be 0 here, since Start refuses to play at such a speed. At speed 50 with 130
    // ms passed this gives 2 steps.
    const std::uint64_t steps = (now - m_lastStep) / static_cast<std::uint64_t>(m_nSpeed);
    if (steps == 0)
        return TRUE;
    // Moves on by whole steps, not to now, so the 30 ms left over in that example count towards
    // the next tick and the pace doesn't drift.
    m_lastStep += steps * static_cast<std::uint64_t>(m_nSpeed);
    for (std::uint64_t i = 0; i < steps; ++i)
    {
        if (m_iCurFrame + 1 < n)
        {
            ++m_iCurFrame;
            continue;
        }
        // A round counts when its last frame has had its time. With a repeat of 0 or less the
        // count isn't kept and the frames go round for ever.
        if (m_nRepeat > 0 && ++m_nLoops >= m_nRepeat)
        {
            Stop(); // stays on the last frame
            break;
        }
        m_iCurFrame = 0;
    }
    Invalidate();
    return TRUE;
}

void SAnimateImgWnd::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    if (m_wantPlay && !m_playing)
        Start();
    // The remainder keeps the index within the states the skin has now.
    if (m_pSkin && FrameCount() > 0)
        m_pSkin->DrawByState(rt, GetClientRect(), m_iCurFrame % FrameCount());
}

void SAnimateImgWnd::OnScaleChanged(int scale)
{
    SWindow::OnScaleChanged(scale);
    RescaleSkin(m_pSkin);
}
} // namespace SOUI
