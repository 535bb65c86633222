/*
 * Reads the settings from the ini file, brings them into range, writes them back, and turns the
 * stored choice numbers into sizes, rates, codec ids and file extensions. Load does the first part
 * in a fixed order: the hardware-encoder probe may run first, as it answers through the same file,
 * then come the plain keys, and the range table goes over the result last. The conversions are
 * plain switches whose default branch takes 0 or whatever is unknown. The probe's time limit is
 * the one piece of state shared by all objects.
 */
#include "mirror/MirrorSetting.h"

#include "platform/win/DebugOutput.h"
#include "utility/ProcessEx.h"
#include "utility/SystemHelpers.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "utility/winutil/WinUtil.h"

#include <atomic>
#include <cstdlib>

extern "C"
{
#include <libavcodec/codec_id.h>
}

// GetScreenCodecID returns these ids as bare numbers, so a libavcodec that numbers them otherwise
// stops the build here instead of picking a wrong encoder.
static_assert(AV_CODEC_ID_PNG == 61 && AV_CODEC_ID_MJPEG == 7 && AV_CODEC_ID_BMP == 78,
              "the screenshot codec ids are kept as numbers");

namespace
{
// In milliseconds. Atomic, so it can be set on one thread while another is loading.
std::atomic<DWORD> g_probeTimeout{15000};

std::wstring DefaultOutDir()
{
    // With no desktop folder the slash is left out too, and the result is a relative folder name
    // rather than one at the root.
    std::wstring desktop = WinUtil::GetDesktopDir();
    if (!desktop.empty() && desktop.back() != L'/')
        desktop += L'/';
    return desktop + L"Selvarinth Screen Mirroring";
}
} // namespace

// The third column is the value an outlier gets, the last two are the inclusive limits. A new
// choice needs a higher maximum here as well as its case in the matching switch, or the next Load
// turns it back to 0.
const MirrorSetting::RangeRow MirrorSetting::kRangeTable[] = {
    {L"resoulution", &MirrorSetting::m_resoulution, ValueType::Int, 0, 0, 3},
    {L"framenum", &MirrorSetting::m_framenum, ValueType::Int, 0, 0, 2},
    {L"screenfmt", &MirrorSetting::m_screenfmt, ValueType::Int, 0, 0, 2},
    {L"recordfmt", &MirrorSetting::m_recordfmt, ValueType::Int, 0, 0, 4},
    {L"recordqualit", &MirrorSetting::m_recordqualit, ValueType::Int, 0, 0, 2},
    {L"audio", &MirrorSetting::m_audio, ValueType::Int, 0, 0, 1},
    {L"AndroidOverTime", &MirrorSetting::m_androidOverTime, ValueType::Int, 0, 0, 2},
    {L"", nullptr, ValueType::End, 0, 0, 0},
};

MirrorSetting::MirrorSetting() : m_outdir(DefaultOutDir()) {}

void MirrorSetting::SetProbeTimeout(DWORD milliseconds)
{
    g_probeTimeout = milliseconds;
}

DWORD MirrorSetting::GetProbeTimeout()
{
    return g_probeTimeout;
}

void MirrorSetting::Load()
{
    SetSection(L"APP");
    // -1 stands for a missing key. The probe is given this file's path, so the flag is read again
    // afterwards; if there is still no answer it becomes false, not the member's initial true.
    if (ReadInt(L"HwEncoderFlag", -1) == -1)
        RunHwEncProbe();
    m_hwEncoderFlag = ReadBool(L"HwEncoderFlag", false);

    SetSection(L"PUBLIC");
    m_resoulution = ReadInt(L"resoulution", m_resoulution);
    m_framenum = ReadInt(L"framenum", m_framenum);
    m_screenfmt = ReadInt(L"screenfmt", m_screenfmt);
    m_recordfmt = ReadInt(L"recordfmt", m_recordfmt);
    m_recordqualit = ReadInt(L"recordqualit", m_recordqualit);
    m_audio = ReadInt(L"audio", m_audio);
    m_androidOverTime = ReadInt(L"AndroidOverTime", m_androidOverTime);
    m_outdir = ReadString(L"outdir", m_outdir);
    m_adbcontrol = ReadBool(L"adbcontrol", m_adbcontrol);
    m_androidGuide = ReadBool(L"AndroidGuide", m_androidGuide);
    m_fullrender = ReadBool(L"fullrender", m_fullrender);
    m_autostart = IsAutoRun(kAutoRunName);
    m_lockrender = ReadBool(L"lockrender", m_lockrender);
    m_autowifiadb = ReadBool(L"autowifiadb", m_autowifiadb);
    m_quicktimeclose = ReadBool(L"quicktimeclose", m_quicktimeclose);
    m_knowtip = ReadInt(L"knowtip", m_knowtip);
    m_keyboard = ReadBool(L"keyboard", m_keyboard);

    // Must follow the reads, as it checks the members and not the file.
    ApplyRangeTable();
}

void MirrorSetting::Save()
{
    SetSection(L"APP");
    WriteBool(L"HwEncoderFlag", m_hwEncoderFlag);

    SetSection(L"PUBLIC");
    WriteInt(L"resoulution", m_resoulution);
    WriteInt(L"framenum", m_framenum);
    WriteInt(L"screenfmt", m_screenfmt);
    WriteInt(L"recordfmt", m_recordfmt);
    WriteInt(L"recordqualit", m_recordqualit);
    WriteInt(L"audio", m_audio);
    WriteString(L"outdir", m_outdir);
    WriteBool(L"adbcontrol", m_adbcontrol);
    WriteInt(L"AndroidOverTime", m_androidOverTime);
    WriteBool(L"AndroidGuide", m_androidGuide);
    WriteBool(L"fullrender", m_fullrender);
    WriteBool(L"lockrender", m_lockrender);
    WriteBool(L"autowifiadb", m_autowifiadb);
    WriteBool(L"quicktimeclose", m_quicktimeclose);
    WriteInt(L"knowtip", m_knowtip);
    WriteBool(L"keyboard", m_keyboard);
}

void MirrorSetting::RunHwEncProbe()
{
    // VNSM_HWENCPROBE names another probe program (tests use it).
    const char* over = std::getenv("VNSM_HWENCPROBE");
    const std::wstring program = over && *over ? Utf8ToWide(over) : std::wstring(L"HwEncProbe.exe");
    CProcessEx probe;
    // The quotes keep a path with blanks a single argument. If the probe does not start, the key
    // simply stays missing.
    if (probe.Start(program, {StrFormat(L"\"%s\"", GetFilePath())}, true) != 0)
        return;
    // A probe that hangs in a graphics driver must not hold the program's start for ever.
    DWORD exitCode = 0;
    if (!probe.WaitTimeout(g_probeTimeout, &exitCode))
    {
        OutputDebugStringW(L"HwEncProbe did not answer in time and was ended\n");
        probe.Terminate();
        // Waits for the ended probe, so that Load does not go on to read the file while the probe
        // is still there.
        probe.Wait(true, &exitCode);
    }
}

void MirrorSetting::ApplyRangeTable()
{
    for (const RangeRow* row = kRangeTable; row->type != ValueType::End; ++row)
    {
        int& value = this->*(row->member);
        const double v = value;
        // An outlier is reset, not moved to the nearest limit: a framenum of 7 becomes 0 (30 fps),
        // not 2 (no limit).
        if (v < row->minimum || v > row->maximum)
            value = static_cast<int>(row->reset);
    }
}

void MirrorSetting::GetResolutionSize(int resolution, int& width, int& height)
{
    switch (resolution)
    {
    case 1:
        width = 1280, height = 720;
        break;
    case 2:
        width = 854, height = 480;
        break;
    case 3:
        width = 2560, height = 1440;
        break;
    default:
        width = 1920, height = 1080;
        break;
    }
}

int MirrorSetting::FrameNumToFps(int frameNum)
{
    switch (frameNum)
    {
    case 1:
        return 60;
    case 2:
        return -1;
    default:
        return 30;
    }
}

int MirrorSetting::OverTimeToMs(int overTime)
{
    switch (overTime)
    {
    case 1:
        return 10000;
    case 2:
        return 30000;
    default:
        return 3000;
    }
}

int MirrorSetting::GetScreenCodecID() const
{
    switch (m_screenfmt)
    {
    case 0:
        return 61; // PNG
    case 1:
        return 7; // MJPEG
    case 2:
        return 78; // BMP
    default:
        // Load leaves only 0 to 2, so this is reached just by a value set directly on the member;
        // 0 is libavcodec's "no codec".
        return 0;
    }
}

std::wstring MirrorSetting::GetScreenExt() const
{
    switch (m_screenfmt)
    {
    case 1:
        return L"jpg";
    case 2:
        return L"bmp";
    default:
        return L"png";
    }
}

std::wstring MirrorSetting::GetRecordExt() const
{
    switch (m_recordfmt)
    {
    case 1:
        return L"avi";
    case 2:
        return L"wmv";
    case 3:
        return L"flv";
    case 4:
        return L"gif";
    default:
        return L"mp4";
    }
}
