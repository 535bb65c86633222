/*
 * Plays an animated skin by advancing a frame index on the host window's timeline. Painting calls
 * Join, which registers for ticks when there is more than one frame; OnNextFrame then adds up
 * elapsed time and repaints when the frame changes. A tick that finds the control hidden, without
 * a skin or under another host calls Leave, and the next paint joins again.
 */
#include "platform/soui/controls/SGifPlayer.h"

#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/MessageClock.h"

#include <algorithm>

namespace SOUI
{
SGifPlayer::~SGifPlayer()
{
    Leave();
}

SGifPlayer::SGifPlayer()
{
    SetMsgTransparent(TRUE);
}

BOOL SGifPlayer::IsClass(const wchar_t* name) const
{
    return name && StrEqualNoCase(name, GetClassName()) ? TRUE : SWindow::IsClass(name);
}

SSkinAni* SGifPlayer::Ani() const
{
    return dynamic_cast<SSkinAni*>(static_cast<ISkinObj*>(m_aniSkin));
}

int SGifPlayer::DelayOf(int frame) const
{
    const int d = Ani() ? Ani()->GetFrameDelay(frame) : 0;
    // The loop in OnNextFrame subtracts this value until the time is used up, so it must be above
    // zero to end.
    return d > 0 ? d : kZeroDelayMs;
}

BOOL SGifPlayer::SetAniSkin(ISkinObj* skin)
{
    // Another kind of skin is refused and the current one stays; null is accepted and clears it.
    if (skin && !dynamic_cast<SSkinAni*>(skin))
        return FALSE;
    m_aniSkin = skin;
    m_iCurFrame = 0;
    m_shown = 0;
    m_last = MessageClock::Now();
    RequestLayout();
    Invalidate();
    return TRUE;
}

CSize SGifPlayer::GetDesiredSize() const
{
    return m_aniSkin ? m_aniSkin->GetSkinSize() : CSize();
}

HRESULT SGifPlayer::OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"skin")
    {
        CAutoRefPtr<ISkinObj> skin;
        if (!LookUpSkin(value, skin))
            return E_FAIL;
        return SetAniSkin(skin) ? S_OK : E_FAIL;
    }
    return SWindow::OnAttribute(name, value, bLoading);
}

void SGifPlayer::Join()
{
    if (m_host)
        return;
    if (!Ani() || Ani()->GetFrameCount() <= 1)
        return;
    SHostWnd* host = SHostWnd::FromWindow(this);
    if (!host)
        return;
    host->RegisterTimelineHandler(this);
    m_host = host;
    // The clock starts at joining, so time spent hidden does not count towards the frame.
    m_last = MessageClock::Now();
}

void SGifPlayer::Leave()
{
    if (!m_host)
        return;
    // The host may be going away: it is asked only while it has its window or still holds this
    // control in its tree (then it surely lives).
    const auto& hosts = SHostWnd::Hosts();
    if (std::find(hosts.begin(), hosts.end(), m_host) != hosts.end() || GetRoot() == m_host->GetRoot())
        m_host->UnregisterTimelineHandler(this);
    m_host = nullptr;
}

void SGifPlayer::OnNextFrame()
{
    SSkinAni* ani = Ani();
    if (!ani || !IsVisible(TRUE) || SHostWnd::FromWindow(this) != m_host)
    {
        Leave();
        return;
    }
    const int n = ani->GetFrameCount();
    const std::uint64_t now = MessageClock::Now();
    // With delays of 100, frame 0 and 260 ms gathered, the loop moves to frame 2 and carries 60
    // over, so late ticks do not slow the animation.
    m_shown += now - m_last;
    m_last = now;
    bool changed = false;
    // Each frame stays for its own delay; a late tick skips the frames whose time has passed.
    while (n > 1 && m_shown >= static_cast<std::uint64_t>(DelayOf(m_iCurFrame)))
    {
        m_shown -= static_cast<std::uint64_t>(DelayOf(m_iCurFrame));
        m_iCurFrame = (m_iCurFrame + 1) % n;
        changed = true;
    }
    if (changed)
        Invalidate();
}

void SGifPlayer::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    Join();
    // The modulo keeps the index within the skin's current states.
    if (m_aniSkin && m_aniSkin->GetStates() > 0)
        m_aniSkin->DrawByState(rt, GetClientRect(), m_iCurFrame % m_aniSkin->GetStates());
}

void SGifPlayer::OnScaleChanged(int scale)
{
    SWindow::OnScaleChanged(scale);
    RescaleSkin(m_aniSkin);
}
} // namespace SOUI
