// The mirror window's download of the phone-side server, offered on its failure page when no
// server was found: progress and the result come back as posted messages, and a placed server
// has the main window connect the phone anew.
#include "mirror/android/ServerDownload.h"
#include "mirror/android/USBServerManager.h"
#include "platform/soui/res/SUiContext.h"
#include "platform/win/DebugOutput.h"
#include "utility/TextConv.h"
#include "windows/mirror/SDlgFrame.h"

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

// Fills the first "%s" or "%d" of a language pack's format; "%%" becomes "%".
SStringW FetchText(SStringW format, const std::wstring& value)
{
    for (const wchar_t* mark : {L"%s", L"%d"})
    {
        const size_t at = format.find(mark);
        if (at != SStringW::npos)
        {
            format.replace(at, 2, value);
            break;
        }
    }
    for (size_t pct = format.find(L"%%"); pct != SStringW::npos; pct = format.find(L"%%", pct + 1))
        format.erase(pct, 1);
    return format;
}
} // namespace

void SDlgFrame::OnGetServer()
{
    if (m_fetch || m_tornDown || m_closing.load())
        return;
    if (SWindow* button = Find(L"btn_get_server"))
        button->EnableWindow(FALSE);
    if (SWindow* hint = Find(L"txt_failure_hint"))
        hint->SetWindowText(FetchText(Tr(L"正在下载手机端投屏服务...(%d%%)"), L"0"));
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
            hint->SetWindowText(FetchText(Tr(L"正在下载手机端投屏服务...(%d%%)"), std::to_wstring(value)));
        return 0;
    }
    const auto result = static_cast<ServerDownload::Result>(value);
    const std::wstring folder = Android::USBServerManager::UserServerFolder();
    SStringW text;
    switch (result)
    {
    case ServerDownload::Result::Placed:
        text = FetchText(Tr(L"手机端投屏服务已保存到%s，正在重新连接..."), m_fetch->Destination());
        break;
    case ServerDownload::Result::NoNetwork:
        text = Tr(L"下载失败：无法连接到下载服务器。请检查网络连接后重试。未保存任何文件");
        break;
    case ServerDownload::Result::Refused:
        text = FetchText(Tr(L"下载失败：服务器拒绝了请求(HTTP %d)。未保存任何文件"), std::to_wstring(m_fetch->Status()));
        break;
    case ServerDownload::Result::WrongSize:
        text = Tr(L"下载失败：收到的文件大小与scrcpy-server 2.7发布文件不符。未保存任何文件");
        break;
    case ServerDownload::Result::WrongChecksum:
        text = Tr(L"下载失败：收到的文件校验和(SHA-256)与scrcpy-server 2.7发布文件不符。未保存任何文件");
        break;
    case ServerDownload::Result::DiskFull:
        text = FetchText(Tr(L"下载失败：%s所在的磁盘已满。未保存任何文件"), folder);
        break;
    case ServerDownload::Result::NotWritten:
        text = FetchText(Tr(L"下载失败：无法写入文件夹%s。未保存任何文件"), folder);
        break;
    case ServerDownload::Result::Stopped:
    case ServerDownload::Result::Failed:
        text = FetchText(Tr(L"下载失败(%s)。未保存任何文件"), m_fetch->Detail());
        break;
    }
    if (hint)
        hint->SetWindowText(text);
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
