/*
 * Builds the translated sentences for a running download and for its end. Outcome asks
 * TransferWords first, which answers only for failures of the transfer itself; the remaining
 * results get their text in Outcome's own switch. Success returns at once, while every failure
 * runs on to the closing hint about the folder.
 */
#include "windows/mirror/ServerFetchText.h"

#include "platform/soui/res/SUiContext.h"

using namespace SOUI;
using Android::ServerDownload;

namespace ServerFetchText
{
namespace
{
// Fills the first "%s" or "%d" of a language pack's format; "%%" becomes "%".
SStringW Fill(SStringW format, const std::wstring& value)
{
    // One mark is filled at most, and "%s" is looked for first, wherever a "%d" stands.
    for (const wchar_t* mark : {L"%s", L"%d"})
    {
        const size_t at = format.find(mark);
        if (at != SStringW::npos)
        {
            format.replace(at, 2, value);
            break;
        }
    }
    // Runs after the value is in, so "(%d%%)" with 42 goes through "(42%%)" to "(42%)". A doubled
    // percent sign inside the value is halved too. The search resumes behind the sign that was
    // kept, so "%%%%" ends as "%%".
    for (size_t pct = format.find(L"%%"); pct != SStringW::npos; pct = format.find(L"%%", pct + 1))
        format.erase(pct, 1);
    return format;
}

// What happened to the transfer, or empty when libcurl did not end it.
SStringW TransferWords(ServerDownload::Result result)
{
    switch (result)
    {
    case ServerDownload::Result::NoNetwork:
        return Tr(L"下载失败：下载服务器没有应答。请检查网络连接后重试。未保存任何文件");
    case ServerDownload::Result::BrokeOff:
        return Tr(L"下载失败：文件传完之前服务器的应答中断了。未保存任何文件");
    case ServerDownload::Result::NotAllowed:
        return Tr(L"下载失败：下载地址指向了不允许下载的地方。未保存任何文件");
    case ServerDownload::Result::NotUnderstood:
        return Tr(L"下载失败：无法理解服务器的应答。未保存任何文件");
    default:
        // Empty tells Outcome that its own switch has to find the words.
        return SStringW();
    }
}
} // namespace

SStringW Progress(long percent)
{
    return Fill(Tr(L"正在下载手机端投屏服务...(%d%%)"), std::to_wstring(percent));
}

SStringW Outcome(const ServerDownload& download, ServerDownload::Result result, const std::wstring& folder)
{
    SStringW text = TransferWords(result);
    if (!text.empty())
        text += Fill(Tr(L"（curl：%s）"), download.Detail());
    // The results TransferWords answered for reach the default here and keep the text built above.
    switch (result)
    {
    case ServerDownload::Result::Placed:
        // Returns here because the retry hint below would be wrong after a success.
        return Fill(Tr(L"手机端投屏服务已保存到%s，正在重新连接..."), download.Destination());
    case ServerDownload::Result::Refused:
        text = Fill(Tr(L"下载失败：服务器拒绝了请求(HTTP %d)。未保存任何文件"), std::to_wstring(download.Status()));
        break;
    case ServerDownload::Result::WrongSize:
        text = Tr(L"下载失败：收到的文件大小与scrcpy-server 2.7发布文件不符。未保存任何文件");
        break;
    case ServerDownload::Result::WrongChecksum:
        text = Tr(L"下载失败：收到的文件校验和(SHA-256)与scrcpy-server 2.7发布文件不符。未保存任何文件");
        break;
    case ServerDownload::Result::DiskFull:
        text = Fill(Tr(L"下载失败：%s所在的磁盘已满。未保存任何文件"), folder);
        break;
    case ServerDownload::Result::NotWritten:
        text = Fill(Tr(L"下载失败：无法写入文件夹%s。未保存任何文件"), folder);
        break;
    case ServerDownload::Result::Stopped:
    case ServerDownload::Result::Failed:
        text = Fill(Tr(L"下载失败(%s)。未保存任何文件"), download.Detail());
        break;
    default:
        break;
    }
    // The failure takes the place of the page's hint: where the file may go stays said.
    return text + L"\n" + Fill(Tr(L"请重试，或将发布文件scrcpy-server-v2.7放到%s，然后重新连接"), folder);
}
} // namespace ServerFetchText
