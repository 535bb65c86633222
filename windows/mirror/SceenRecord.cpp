/*
 * Runs one recording of the frame's picture through an encoder of its own and tells the frame by a
 * window message when the encoder reports its end.
 */
#include "windows/mirror/SceenRecord.h"

#include "utility/TextConv.h"
#include "windows/mirror/FrameJobFile.h"

SDlgFrame::SceenRecord::SceenRecord(HWND frame, MediaCache* cache) : m_encoder(cache), m_frame(frame)
{
    m_encoder.SetResultNotify(this);
}

int SDlgFrame::SceenRecord::Start(const std::wstring& path, const EnCoderOption& option)
{
    m_path = path;
    if (const int result = m_encoder.InitEnCoder(WideToUtf8(path), &option))
    {
        RemoveReservedFile(path);
        return result;
    }
    m_encoder.StartWork();
    return 0;
}

void SDlgFrame::SceenRecord::OnEnCodeFinished()
{
    // Posted rather than sent, so the notifying thread never waits for the frame.
    PostMessageW(m_frame, UM_RECORD_RESULT, 0, 0);
}
