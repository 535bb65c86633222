// The mirror window's download of the phone-side server, offered on its failure page when no
// server was found: progress and the result come back as posted messages, and a placed server
// has the main window connect the phone anew.
#include "mirror/android/ServerDownload.h"
#include "mirror/android/USBServerManager.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/DebugOutput.h"
#include "utility/TextConv.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/ServerFetchText.h"

#include <algorithm>

using namespace SOUI;
using Android::ServerDownload;

namespace
{
enum FetchKind
{
    FetchProgress = 0,
    FetchDone = 1
};
} // namespace

void SDlgFrame::OnGetServer()
{
    if (m_fetch || m_tornDown || m_closing.load())
        return;
    if (SWindow* button = Find(L"btn_get_server"))
        button->EnableWindow(FALSE);
    if (SWindow* hint = Find(L"txt_failure_hint"))
        hint->SetWindowText(ServerFetchText::Progress(0));
    if (m_fetchThread.joinable())
        m_fetchThread.join(); // an earlier download that ended: it only posted
    m_fetch = std::make_shared<ServerDownload>(Android::ServerRelease::FromEnvironment(),
                                               Android::USBServerManager::UserServerFile());
    const HWND wnd = m_hWnd;
    m_fetch->SetProgress(
        [wnd, last = -1](std::int64_t taken, std::int64_t size) mutable
        {
            const int percent = size > 0 ? static_cast<int>(std::min<std::int64_t>(taken, size) * 100 / size) : 0;
            if (percent != last)
                PostMessageW(wnd, UM_FRAME_SERVER_FETCH, FetchProgress, percent);
            last = percent;
        });
    m_fetchThread = std::thread(
        [wnd, fetch = m_fetch]
        {
            const ServerDownload::Result result = fetch->Run();
            if (result != ServerDownload::Result::Placed)
                OutputDebugStringW((L"Err:server download from " + Utf8ToWide(fetch->GetUrl()) +
                                    L": " + fetch->Detail() + L"\n")
                                       .c_str());
            PostMessageW(wnd, UM_FRAME_SERVER_FETCH, FetchDone, static_cast<LPARAM>(result));
        });
}

LRESULT SDlgFrame::OnServerFetch(WPARAM kind, LPARAM value)
{
    if (!m_fetch)
        return 0;
    SWindow* hint = Find(L"txt_failure_hint");
    if (kind == FetchProgress)
    {
        if (hint)
            hint->SetWindowText(ServerFetchText::Progress(static_cast<long>(value)));
        return 0;
    }
    const auto result = static_cast<ServerDownload::Result>(value);
    if (hint)
        hint->SetWindowText(
            ServerFetchText::Outcome(*m_fetch, result, Android::USBServerManager::UserServerFolder()));
    m_fetch.reset();
    if (result == ServerDownload::Result::Placed)
    {
        // The main window ends this window and connects the phone in a new one.
        PostMessageW(m_mainWnd, UM_FRAME_RECONNECT, reinterpret_cast<WPARAM>(this), 0);
        return 0;
    }
    if (SWindow* button = Find(L"btn_get_server"))
        button->EnableWindow(TRUE);
    return 0;
}

void SDlgFrame::StopServerFetch()
{
    if (m_fetch)
        m_fetch->Stop();
}
