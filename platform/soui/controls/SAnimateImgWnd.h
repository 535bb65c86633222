#pragma once
// "animateimg": shows the states of its "skin" one after another, "speed" milliseconds each
// (default 50), from the first paint on ("autoStart", default 1), "repeat" times through (-1 for
// ever). It steps on a kit timer, by the time the message clock says has passed.
#include "platform/soui/core/SWindow.h"

#include <cstdint>

namespace SOUI
{
class SAnimateImgWnd : public SWindow
{
public:
    SAnimateImgWnd() = default;
    static const wchar_t* GetClassName() { return L"animateimg"; }
    const wchar_t* GetObjectClass() const override { return GetClassName(); }
    BOOL IsClass(const wchar_t* name) const override;

    void Start();
    void Stop();
    BOOL IsPlaying() const { return m_playing; }
    int GetCurFrame() const { return m_iCurFrame; }
    int GetSpeed() const { return m_nSpeed; }
    CSize GetDesiredSize() const override;

    static constexpr UINT kFrameTimer = 1;

protected:
    HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;

private:
    int FrameCount() const { return m_pSkin ? m_pSkin->GetStates() : 0; }

    CAutoRefPtr<ISkinObj> m_pSkin;
    int m_nSpeed = 50;
    bool m_autoStart = true;
    bool m_started = false; // started once (by the first paint or Start)
    bool m_playing = false;
    int m_nRepeat = -1;
    int m_nLoops = 0;
    int m_iCurFrame = 0;
    std::uint64_t m_lastStep = 0;
};
} // namespace SOUI
