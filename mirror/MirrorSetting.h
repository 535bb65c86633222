#pragma once
// The user's settings of the whole program, kept in config.ini: [APP] holds the hardware
// encoding switch, [PUBLIC] everything else. Values outside their range are put back on load.
#include "platform/win/WinTypes.h"
#include "utility/FileIni.h"

#include <string>

class MirrorSetting : public CFileIni
{
public:
    MirrorSetting();
    ~MirrorSetting() override = default;

    // Reads every key (a missing one keeps the current value), runs the hardware-encoder probe
    // when the file has no answer yet, reads the autostart state and applies the range table.
    void Load();
    // Writes every key; the autostart state is not kept in the file.
    void Save();

    static void GetResolutionSize(int resolution, int& width, int& height);
    static int FrameNumToFps(int frameNum); // -1: no limit
    static int OverTimeToMs(int overTime);
    int GetScreenCodecID() const;
    std::wstring GetScreenExt() const;
    std::wstring GetRecordExt() const;

    // The probe gets this long to answer before it is ended (it is waited for on the thread
    // that loads, the UI thread).
    static void SetProbeTimeout(DWORD milliseconds);
    static DWORD GetProbeTimeout();

    bool m_hwEncoderFlag = true;
    int m_resoulution = 0;
    int m_framenum = 1;
    int m_screenfmt = 0;
    int m_recordfmt = 0;
    int m_recordqualit = 0; // 0 high, 1 standard, 2 low
    int m_audio = 0;        // 0 sound with the picture, 1 the picture only
    int m_androidOverTime = 0;
    std::wstring m_outdir;
    bool m_adbcontrol = true;
    bool m_androidGuide = true;
    bool m_fullrender = false;
    bool m_autostart = false;
    bool m_lockrender = true;
    bool m_autowifiadb = true;
    bool m_quicktimeclose = false;
    int m_knowtip = 0;
    bool m_keyboard = false;

    enum class ValueType
    {
        Int = 0,
        Int64 = 1,
        Double = 2,
        Float = 3,
        End = 4
    };
    struct RangeRow
    {
        const wchar_t* key;
        int MirrorSetting::*member; // every ranged setting is an int
        ValueType type;
        double reset;
        double minimum;
        double maximum;
    };
    // Ends with a row of type End.
    static const RangeRow kRangeTable[];

    static constexpr const wchar_t* kAutoRunName = L"VNScreenMirroring.App";

private:
    void RunHwEncProbe();
    void ApplyRangeTable();
};
