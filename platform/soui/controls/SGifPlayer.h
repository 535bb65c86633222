#pragma once
// "gifplayer": plays an animated skin ("skin", a "gif" or other SSkinAni) on the host's 10 ms
// timeline, each frame for its own delay (a delay of 0 counts as 100 ms), from its first paint
// on. It leaves the timeline while hidden and joins it again when painted.
#include "platform/soui/core/SHostTimers.h"
#include "platform/soui/core/SWindow.h"

#include <cstdint>

namespace SOUI
{
class SHostWnd;
class SSkinAni;

class SGifPlayer : public SWindow, public ITimelineHandler
{
public:
    SGifPlayer() = default;
    ~SGifPlayer() override;
    static const wchar_t* GetClassName() { return L"gifplayer"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    // The animation shown from its first frame; null shows nothing.
    BOOL SetAniSkin(ISkinObj* skin);
    ISkinObj* GetAniSkin() const { return m_aniSkin; }
    int GetCurFrame() const { return m_iCurFrame; }
    BOOL IsPlaying() const { return m_host != nullptr; }
    CSize GetDesiredSize() const override;

    void OnNextFrame() override;

    static constexpr int kZeroDelayMs = 100;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;

private:
    SSkinAni* Ani() const;
    int DelayOf(int frame) const;
    void Join();
    void Leave();

    CAutoRefPtr<ISkinObj> m_aniSkin;
    int m_iCurFrame = 0;
    std::uint64_t m_last = 0;  // message clock at the last tick
    std::uint64_t m_shown = 0; // milliseconds the current frame has been shown
    SHostWnd* m_host = nullptr; // the host whose timeline drives it, while registered
};
} // namespace SOUI
