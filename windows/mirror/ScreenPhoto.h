#pragma once
// One screenshot of the frame's picture into a file. Its end is posted to the frame
// from the encoder's last worker; the frame's handler deletes it.
#include "mirror/record/EnCoderManager.h"
#include "mirror/record/IEnCoderResult.h"
#include "windows/mirror/SDlgFrame.h"

class SDlgFrame::ScreenPhoto final : public IEnCoderResult
{
public:
    ScreenPhoto(HWND frame, MediaCache* cache);
    ~ScreenPhoto() = default;
    // 0, or the encoder's failure (its texts in Manager().GetLastError()); a failed start takes
    // its reserved file away again.
    int Start(const std::wstring& path, const EnCoderOption& option);
    void OnEnCodeFinished() override;
    EnCoderManager& Manager() { return m_encoder; }
    const std::wstring& Path() const { return m_path; }

private:
    EnCoderManager m_encoder;
    std::wstring m_path;
    HWND m_frame;
};
