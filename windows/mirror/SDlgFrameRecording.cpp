// The mirror window's recordings and screenshots: the buttons, the output file, the record clock,
// the results the encoder posts back and their boxes.
#include "platform/soui/res/SUiContext.h"
#include "services/BLLUsageStats.h"
#include "ui/dialogs/SDlgTipChina.h"
#include "utility/TextConv.h"
#include "windows/main/MainDlg.h"
#include "windows/mirror/FrameJobFile.h"
#include "windows/mirror/SDlgFrame.h"
#include "windows/mirror/SceenRecord.h"
#include "windows/mirror/ScreenPhoto.h"

#include <chrono>

using namespace SOUI;

namespace
{
// While null, output names take their stamp from OutputTimeStamp(). The pointer is shared by the
// whole process, so a source set once serves every mirror window.
std::wstring (*g_timeStamp)() = nullptr;

// The clock the usage report subtracts the record start from.
std::int64_t NowSeconds()
{
    return CBLLUsageStats::NowSeconds();
}

// Index 0, 1 and 2 give CRF 17, 23 and 28. A lower CRF keeps more detail in a larger file, so an
// index out of range, such as -1 or 3, falls back to the finest, 17.
int CrfOfQuality(int quality)
{
    static const int kCrf[] = {17, 23, 28};
    return quality >= 0 && quality < 3 ? kCrf[quality] : kCrf[0];
}
} // namespace

void SDlgFrame::SetTimeStampSource(std::wstring (*source)())
{
    g_timeStamp = source;
}

std::wstring SDlgFrame::MakeOutputPath(const std::wstring& prefix, const std::wstring& extension)
{
    const std::wstring outdir = m_main ? m_main->GetSetting().m_outdir : std::wstring();
    const std::wstring stamp = g_timeStamp ? g_timeStamp() : OutputTimeStamp();
    const FrameOutputPath out = MakeFrameOutputPath(outdir, prefix, stamp, extension);
    // The warning is posted, not shown here, so the caller gets its path at once and can start the
    // job before the box opens from the message loop.
    if (out.badDir)
        PostMessageW(m_hWnd, UM_BAD_OUTPUT_DIR, 0, 0);
    return out.path;
}

LRESULT SDlgFrame::OnBadOutputDir()
{
    SDlgTipChina box(Tr(L"错误"), Tr(L"确认"), SStringW());
    box.AddText(Tr(L"无法在当前设置的输出目录创建文件夹,本次默认至桌面路径"));
    box.AddText(Tr(L"请在设置中修改输出目录项至有效目录"));
    RunBox(box);
    return 0;
}

void SDlgFrame::ShowErrorBox(const std::wstring& headline, const std::wstring& message,
                             const std::wstring& location)
{
    // A window that began to close opens no box: the main window tells the user instead, or the
    // failed file would pass for saved.
    if (m_tornDown)
    {
        if (m_main)
            m_main->TellFrameResultFailure({headline, message, location});
        return;
    }
    // One box at a time: this one is told once the open one has returned.
    if (m_msgBox)
    {
        // Only the first failure is held while a box is open; a later one does not replace it.
        if (m_heldFailure.empty())
            m_heldFailure = {headline, message, location};
        return;
    }
    SDlgTipChina box(Tr(L"错误"), Tr(L"确认"), SStringW());
    box.AddText(headline);
    box.AddText(message);
    box.AddText(location);
    RunBox(box);
}

// Slot 0 is the normal button and slot 1 the full-screen one. Either may be null, and each takes
// its own skin but the same text colour.
void SDlgFrame::SetRecordButtons(const wchar_t* normalSkin, const wchar_t* maxSkin, const wchar_t* colour)
{
    if (m_btnScreenRecord[0])
        m_btnScreenRecord[0]->SetAttribute(L"skin", normalSkin);
    if (m_btnScreenRecord[1])
        m_btnScreenRecord[1]->SetAttribute(L"skin", maxSkin);
    for (SWindow* button : m_btnScreenRecord)
        if (button)
            button->SetAttribute(L"colorText", colour);
}

// One button both starts and stops: a stored job means a recording is under way. The job stays
// stored after a stop request until OnRecordResult takes it, so a press in between can never start
// a second recording.
void SDlgFrame::OnScreenRecord(SWindow* button)
{
    if (m_recordJob.load())
    {
        StopRecording(button);
        return;
    }
    EnsureButtonVisible(button);
    if (!m_main)
        return;
    // A copy is kept because OnRecordResult reports these values at the end, and the user may have
    // changed the settings by then.
    m_recordSetting = m_main->GetSetting();
    auto* job = new SceenRecord(m_hWnd, &m_mediaCache);
    EnCoderOption option;
    option.crf = CrfOfQuality(m_recordSetting.m_recordqualit);
    // Setting 0 is the one that records sound; any other value records none.
    option.audio = m_recordSetting.m_audio == 0;
    option.hardware = m_recordSetting.m_hwEncoderFlag;
    option.videoCodec = 0;
    const std::wstring path = MakeOutputPath(L"VID", m_recordSetting.GetRecordExt());
    if (job->Start(path, option) != 0)
    {
        // The error is copied out first because the manager goes with the job. The job was never
        // stored, so the next press starts afresh.
        const MCErrorInfo error = job->Manager().GetLastError();
        delete job;
        ShowErrorBox(Tr(L"初始化失败"), Utf8ToWide(error.text),
                     Utf8ToWide(error.where));
        return;
    }
    m_recordJob.store(job);
    UpdatePaintLayer();
    for (SWindow* button : m_btnScreenRecord)
        if (button)
            button->SetWindowText(L"00:00:00");
    SetRecordButtons(L"btn_normal_recording", L"btn_max_recording", L"#FF8057");
    // Set before the timer starts, since each tick shows the time elapsed from this value.
    m_recordStart = NowSeconds();
    // Ticks come faster than the seconds they show, so a late tick seldom makes the clock skip
    // one.
    SetTimer(m_hWnd, TIMER_RECORD_CLOCK, 300, nullptr);
    ++m_usage.record;
}

// Only asks the encoder to end. The buttons stay disabled until OnRecordResult enables them, which
// keeps a second press from asking again, and the job stays alive until then.
void SDlgFrame::StopRecording(SWindow* button)
{
    EnsureButtonVisible(button);
    for (SWindow* button : m_btnScreenRecord)
        if (button)
            button->EnableWindow(FALSE);
    if (SceenRecord* job = m_recordJob.load())
        job->Manager().StopWork();
}

void SDlgFrame::OnRecordClock()
{
    // The drawing reaches the recording at the clock's pace.
    UpdatePaintLayer();
    // The elapsed time is read from the clock, not counted in ticks, so delayed or dropped timer
    // messages add no drift.
    const std::wstring text = RecordClockText(NowSeconds() - m_recordStart);
    for (SWindow* button : m_btnScreenRecord)
        if (button)
            button->SetWindowText(text.c_str());
}

namespace
{
// While a result handler runs, the stop thread does not end the connection.
struct ResultRunning
{
    explicit ResultRunning(std::atomic<int>& n) : count(n) { ++count; }
    ~ResultRunning() { --count; }
    // A count and not a flag, because an error box can let another result in while its handler
    // waits. With a recording's box open the count is 1; a screenshot result raises it to 2 and
    // leaves it at 1, not 0.
    std::atomic<int>& count;
};
} // namespace

LRESULT SDlgFrame::OnRecordResult()
{
    // Declared first so that it covers every return below, the time spent in an error box
    // included.
    const ResultRunning running(m_resultsRunning);
    SceenRecord* job = m_recordJob.load();
    // A result that finds no job, for instance a second one for the same recording, changes
    // nothing.
    if (!job)
        return 0;
    for (SWindow* button : m_btnScreenRecord)
        if (button)
        {
            button->SetWindowText(Tr(L"录制"));
            button->EnableWindow(TRUE);
        }
    SetRecordButtons(L"btn_normal_screenrecord", L"btn_max_screenrecord", L"#999999");
    // Otherwise the next ticks would write the elapsed time over the label just restored.
    KillTimer(m_hWnd, TIMER_RECORD_CLOCK);
    const MCErrorInfo error = job->Manager().GetLastError();
    // The job goes before a box could hold this handler: the stop thread waits for it.
    const std::wstring path = job->Path();
    // Cleared before the delete, so that code loading the pointer from here on finds null and not
    // a freed job.
    m_recordJob.store(nullptr);
    delete job;
    // Success is told by an empty error text alone; the path is kept for the tip's link only then.
    if (!error.text.empty())
    {
        ShowErrorBox(Tr(L"录制失败"), Utf8ToWide(error.text),
                     Utf8ToWide(error.where));
        return 0;
    }
    m_lastResultPath = path;
    ShowResultTip(Tr(L"录制完成!"));
    ReportRecordSetting(m_recordSetting.m_recordfmt, m_recordSetting.m_recordqualit, m_recordSetting.m_audio,
                        m_recordStart, m_platform == 1);
    return 0;
}

// One screenshot at a time, though one may be taken during a recording, as the two jobs are held
// apart. It uses the same start and result steps as a recording but needs no stop: the encoder
// ends by itself.
void SDlgFrame::OnScreenshot(SWindow* button)
{
    if (m_photoJob.load() || !m_main)
        return;
    EnsureButtonVisible(button);
    // The drawing is part of the picture.
    UpdatePaintLayer();
    auto* job = new ScreenPhoto(m_hWnd, &m_mediaCache);
    m_photoSetting = m_main->GetSetting();
    EnCoderOption option;
    // Pictures use the finest CRF of the recording table, whatever recording quality is set.
    option.crf = 17;
    option.audio = false;
    option.hardware = false;
    // Here the picture format chosen in the settings decides the codec, and the extension below
    // must come from the same copy to match it.
    option.videoCodec = m_photoSetting.GetScreenCodecID();
    const std::wstring path = MakeOutputPath(L"PIC", m_photoSetting.GetScreenExt());
    if (job->Start(path, option) != 0)
    {
        const MCErrorInfo error = job->Manager().GetLastError();
        delete job;
        ShowErrorBox(Tr(L"初始化失败"), Utf8ToWide(error.text),
                     Utf8ToWide(error.where));
        return;
    }
    m_photoJob.store(job);
    // Disabled only once the job runs, so a failed start leaves the buttons usable. OnPhotoResult
    // enables them again.
    ForBoth(L"btn_screenshot", [](SWindow* w) { w->EnableWindow(FALSE); });
    ++m_usage.screenshot;
}

LRESULT SDlgFrame::OnPhotoResult()
{
    const ResultRunning running(m_resultsRunning);
    ScreenPhoto* job = m_photoJob.load();
    if (!job)
        return 0;
    const MCErrorInfo error = job->Manager().GetLastError();
    const std::wstring path = job->Path();
    m_photoJob.store(nullptr);
    delete job;
    // Done before the error check, so the buttons come back after a failure too.
    ForBoth(L"btn_screenshot", [](SWindow* w) { w->EnableWindow(TRUE); });
    if (!error.text.empty())
    {
        ShowErrorBox(Tr(L"截图失败"), Utf8ToWide(error.text),
                     Utf8ToWide(error.where));
        return 0;
    }
    m_lastResultPath = path;
    ShowResultTip(Tr(L"截屏成功!"));
    ReportScreenshotSetting(m_photoSetting.m_screenfmt, m_platform == 1);
    return 0;
}

void SDlgFrame::ShowResultTip(const SStringW& text)
{
    if (m_wndShowSuccess)
    {
        m_wndShowSuccess->SetVisible(TRUE);
        // Its second child is the text, its third the link to the file.
        if (m_wndShowSuccess->Children().size() > 1)
            m_wndShowSuccess->Children()[1]->SetWindowText(text);
    }
    // The three seconds start anew with each result: a tip 2 s after another runs until 5 s after
    // the first.
    KillTimer(m_hWnd, TIMER_FRAME_TIP);
    SetTimer(m_hWnd, TIMER_FRAME_TIP, 3000, nullptr);
}

bool SDlgFrame::OnShowPathDown(EventArgs* e)
{
    // The path is empty until a first success, and a later failure leaves it at the last good
    // file. The click is consumed either way.
    if (!m_lastResultPath.empty())
        ShowFileInFolder(m_hWnd, m_lastResultPath);
    e->bubbleUp = false;
    return true;
}

// Only asks both jobs to end. The pointers stay set, since the result handlers are what deletes
// the jobs.
void SDlgFrame::StopJobs()
{
    if (SceenRecord* record = m_recordJob.load())
        record->Manager().StopWork();
    if (ScreenPhoto* photo = m_photoJob.load())
        photo->Manager().StopWork();
}
