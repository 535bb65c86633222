/*
 * Takes one screenshot through an encoder that is told to stop right after its start, and posts
 * the frame a message at the end.
 */
#include "windows/mirror/ScreenPhoto.h"

#include "utility/TextConv.h"
#include "windows/mirror/FrameJobFile.h"

SDlgFrame::ScreenPhoto::ScreenPhoto(HWND frame, MediaCache* cache) : m_encoder(cache), m_frame(frame)
{
    m_encoder.SetResultNotify(this);
}

int SDlgFrame::ScreenPhoto::Start(const std::wstring& path, const EnCoderOption& option)
{
    // Set before any worker runs, so Path() already names the file when the result message
    // arrives.
    m_path = path;
    if (const int result = m_encoder.InitEnCoder(WideToUtf8(path), &option))
    {
        RemoveReservedFile(path);
        return result;
    }
    // One picture: the worker takes the newest and ends.
    m_encoder.StartWork();
    m_encoder.StopWork();
    return 0;
}

void SDlgFrame::ScreenPhoto::OnEnCodeFinished()
{
    PostMessageW(m_frame, UM_PHOTO_RESULT, 0, 0);
}
