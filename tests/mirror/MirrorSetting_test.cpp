/*
 * Checks how MirrorSetting gets its values from constructor defaults, a UTF-16 ini file, an
 * external probe program and the session's autostart state, and how Save() writes them back. Most
 * tests follow one path: Store() puts a file into a temporary home, Loaded() reads it into a fresh
 * object, and the fields are compared. The environment variables set in SetUp() decide which probe
 * Load() starts and what it answers, so a test that changes them must do so before loading. The
 * probe timeout belongs to the class and not to an object, so the fixture saves and restores it
 * around each test.
 */
#include "mirror/MirrorSetting.h"

#include "platform/win/PlatformText.h"
#include "platform/win/PrivateProfile.h"
#include "tests/support/IniFileBytes.h"
#include "tests/support/PlatformRootFixture.h"
#include "tests/support/TempHome.h"
#include "utility/SystemHelpers.h"
#include "utility/TextConv.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using vnsm_test::ReadBytes;
using vnsm_test::Utf16LeWithBom;
using vnsm_test::WriteBytes;

namespace
{
// Settings in a throw-away home, with the fake probe that logs each run.
class MirrorSettingTest : public ::testing::Test
{
protected:
    // The default mode "none" makes the fake probe give no answer, so a test whose file lacks
    // HwEncoderFlag ends with the flag off unless it picks another mode. The folder is made here
    // but the ini file is not, so a test that skips Store() loads from a path with no file.
    void SetUp() override
    {
        m_home.SetEnv("VNSM_HWENCPROBE", PlatformText::ToUtf8(BuiltProgram("fake_hwencprobe")));
        m_home.SetEnv("VNSM_PROBE_LOG", ProbeLog());
        m_home.SetEnv("VNSM_PROBE_MODE", std::string("none"));
        m_home.MakeDir("common");
    }
    // Puts back the static timeout that HangingProbeIsEndedAfterItsTime shortens; otherwise later
    // tests in the same process would give the probe just 300 ms.
    void TearDown() override { MirrorSetting::SetProbeTimeout(m_savedTimeout); }

    std::string IniPath() const { return m_home.Path("common/config.ini"); }
    std::wstring IniWide() const { return Utf8ToWide(IniPath()); }
    std::string ProbeLog() const { return m_home.Path("probe.log"); }
    // Writes the same encoding that Save() is expected to produce: UTF-16LE with a byte-order
    // mark.
    void Store(const std::wstring& text) { WriteBytes(IniPath(), Utf16LeWithBom(text)); }

    // Returns one entry per logged line. When no probe has run there is no log, the stream fails
    // to open, and the first getline() ends the loop, so the result is empty and not an error.
    std::vector<std::string> ProbeRuns() const
    {
        std::vector<std::string> runs;
        std::ifstream in(ProbeLog());
        for (std::string line; std::getline(in, line);)
            runs.push_back(line);
        return runs;
    }

    // Builds a new object for each call, so a value seen after loading comes from the constructor,
    // the file, the probe or the session and never from an earlier load. The path has to be set
    // before Load().
    MirrorSetting Loaded()
    {
        MirrorSetting s;
        s.SetFilePath(IniWide());
        s.Load();
        return s;
    }

    TempHome m_home;
    // Initialised when the fixture is constructed, which is before SetUp() and the test body, so
    // it holds the value from before the test touched it.
    DWORD m_savedTimeout = MirrorSetting::GetProbeTimeout();
};
} // namespace

TEST_F(MirrorSettingTest, ConstructorValues)
{
    const MirrorSetting s;
    EXPECT_TRUE(s.m_hwEncoderFlag);
    EXPECT_EQ(s.m_resoulution, 0);
    // The default is 1 while the range table resets this field to 0. The two differ on purpose in
    // the tests below: a missing key keeps 1, an out-of-range one gives 0.
    EXPECT_EQ(s.m_framenum, 1);
    EXPECT_EQ(s.m_screenfmt, 0);
    EXPECT_EQ(s.m_recordfmt, 0);
    EXPECT_EQ(s.m_recordqualit, 0);
    EXPECT_EQ(s.m_audio, 0);
    EXPECT_EQ(s.m_androidOverTime, 0);
    // The default folder is derived from the home directory, so the object must be constructed
    // after the fixture has set up the temporary home.
    EXPECT_EQ(s.m_outdir, Utf8ToWide(m_home.Path("home/Desktop/Selvarinth Screen Mirroring")));
    EXPECT_TRUE(s.m_adbcontrol);
    EXPECT_TRUE(s.m_androidGuide);
    EXPECT_FALSE(s.m_fullrender);
    EXPECT_FALSE(s.m_autostart);
    EXPECT_TRUE(s.m_lockrender);
    EXPECT_TRUE(s.m_autowifiadb);
    EXPECT_FALSE(s.m_quicktimeclose);
    EXPECT_EQ(s.m_knowtip, 0);
    EXPECT_FALSE(s.m_keyboard);
    EXPECT_TRUE(s.GetFilePath().empty());
}

// Compares the static range table row by row and in order. Adding, removing or moving a row in
// MirrorSetting needs the same change in the list here.
TEST(MirrorSettingTable, RangeRows)
{
    struct Row
    {
        std::wstring key;
        int MirrorSetting::*member;
        double reset, minimum, maximum;
    };
    const Row want[] = {
        {L"resoulution", &MirrorSetting::m_resoulution, 0, 0, 3},
        {L"framenum", &MirrorSetting::m_framenum, 0, 0, 2},
        {L"screenfmt", &MirrorSetting::m_screenfmt, 0, 0, 2},
        {L"recordfmt", &MirrorSetting::m_recordfmt, 0, 0, 4},
        {L"recordqualit", &MirrorSetting::m_recordqualit, 0, 0, 2},
        {L"audio", &MirrorSetting::m_audio, 0, 0, 1},
        {L"AndroidOverTime", &MirrorSetting::m_androidOverTime, 0, 0, 2},
    };
    std::size_t i = 0;
    // The table carries no length; a row of type End closes it.
    for (; MirrorSetting::kRangeTable[i].type != MirrorSetting::ValueType::End; ++i)
    {
        // Stops the test before want[i] is read past its end when the table has more rows than
        // expected. The check after the loop catches the opposite case, a table with too few.
        ASSERT_LT(i, std::size(want));
        const auto& row = MirrorSetting::kRangeTable[i];
        EXPECT_EQ(row.key, want[i].key);
        EXPECT_TRUE(row.member == want[i].member) << WideToUtf8(want[i].key);
        EXPECT_EQ(row.type, MirrorSetting::ValueType::Int);
        EXPECT_EQ(row.reset, want[i].reset);
        EXPECT_EQ(row.minimum, want[i].minimum);
        EXPECT_EQ(row.maximum, want[i].maximum);
    }
    EXPECT_EQ(i, std::size(want));
}

// Loads one key at a time and looks at the field it fills. For framenum=7 the table allows 0 to 2,
// so the field becomes the reset value 0 and not the constructor's 1; an empty value counts as
// missing and leaves 1.
TEST_F(MirrorSettingTest, LoadAppliesTheRanges)
{
    struct Case
    {
        const wchar_t* key;
        int MirrorSetting::*member;
        const wchar_t* stored; // nullptr: key missing
        int want;
    };
    // Each key with a range is tried at its maximum and at least once outside it. The framenum
    // rows tell "missing" from "out of range", since its default and reset value differ; for the
    // other keys both are 0.
    const Case cases[] = {
        {L"framenum", &MirrorSetting::m_framenum, nullptr, 1}, // missing: 60 frames per second
        {L"framenum", &MirrorSetting::m_framenum, L"7", 0},    // out of range: 30
        {L"framenum", &MirrorSetting::m_framenum, L"2", 2},
        {L"framenum", &MirrorSetting::m_framenum, L"", 1},
        {L"resoulution", &MirrorSetting::m_resoulution, L"3", 3},
        {L"resoulution", &MirrorSetting::m_resoulution, L"-1", 0},
        {L"resoulution", &MirrorSetting::m_resoulution, L"4", 0},
        {L"screenfmt", &MirrorSetting::m_screenfmt, L"2", 2},
        {L"screenfmt", &MirrorSetting::m_screenfmt, L"3", 0},
        {L"recordfmt", &MirrorSetting::m_recordfmt, L"4", 4},
        {L"recordfmt", &MirrorSetting::m_recordfmt, L"5", 0},
        {L"recordqualit", &MirrorSetting::m_recordqualit, L"2", 2},
        {L"recordqualit", &MirrorSetting::m_recordqualit, L"9", 0},
        {L"audio", &MirrorSetting::m_audio, L"1", 1},
        {L"audio", &MirrorSetting::m_audio, L"5", 0},
        {L"audio", &MirrorSetting::m_audio, L"abc", 0},
        {L"AndroidOverTime", &MirrorSetting::m_androidOverTime, L"2", 2},
        {L"AndroidOverTime", &MirrorSetting::m_androidOverTime, L"-5", 0},
        {L"knowtip", &MirrorSetting::m_knowtip, L"12345", 12345}, // no range
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(WideToUtf8(c.key) + "=" + (c.stored ? WideToUtf8(c.stored) : "(missing)"));
        // The stored encoder flag keeps Load() from starting the probe for each case.
        std::wstring text = L"[APP]\r\nHwEncoderFlag=0\r\n[PUBLIC]\r\n";
        if (c.stored)
            text += std::wstring(c.key) + L"=" + c.stored + L"\r\n";
        Store(text);
        const MirrorSetting s = Loaded();
        EXPECT_EQ(s.*(c.member), c.want);
    }
}

// The [PUBLIC] values all differ from the constructor's, so a key that Load() skipped would show
// up as a wrong field.
TEST_F(MirrorSettingTest, LoadReadsEveryKey)
{
    Store(
        L"[APP]\r\nHwEncoderFlag=1\r\n"
        L"[PUBLIC]\r\nresoulution=2\r\nframenum=0\r\nscreenfmt=1\r\nrecordfmt=3\r\nrecordqualit=1\r\n"
        L"audio=1\r\nAndroidOverTime=1\r\noutdir=/data/rec\r\nadbcontrol=0\r\nAndroidGuide=0\r\n"
        L"fullrender=1\r\nlockrender=0\r\nautowifiadb=0\r\nquicktimeclose=1\r\nknowtip=3\r\nkeyboard=1\r\n");
    const MirrorSetting s = Loaded();
    EXPECT_TRUE(s.m_hwEncoderFlag);
    EXPECT_EQ(s.m_resoulution, 2);
    EXPECT_EQ(s.m_framenum, 0);
    EXPECT_EQ(s.m_screenfmt, 1);
    EXPECT_EQ(s.m_recordfmt, 3);
    EXPECT_EQ(s.m_recordqualit, 1);
    EXPECT_EQ(s.m_audio, 1);
    EXPECT_EQ(s.m_androidOverTime, 1);
    EXPECT_EQ(s.m_outdir, L"/data/rec");
    EXPECT_FALSE(s.m_adbcontrol);
    EXPECT_FALSE(s.m_androidGuide);
    EXPECT_TRUE(s.m_fullrender);
    EXPECT_FALSE(s.m_lockrender);
    EXPECT_FALSE(s.m_autowifiadb);
    EXPECT_TRUE(s.m_quicktimeclose);
    EXPECT_EQ(s.m_knowtip, 3);
    EXPECT_TRUE(s.m_keyboard);
    // A stored flag of 1 is an answer in itself, so the probe must not have been started.
    EXPECT_TRUE(ProbeRuns().empty());
}

// Compares the saved file byte for byte, which fixes section order, key order, line ends, encoding
// and byte-order mark. Fields left alone appear with their constructor values, such as framenum=1.
TEST_F(MirrorSettingTest, SaveWritesTheKeysInOrder)
{
    MirrorSetting s;
    s.SetFilePath(IniWide());
    s.m_hwEncoderFlag = false;
    s.m_audio = 1;
    s.m_knowtip = 4;
    s.m_outdir = L"/out/中文";
    s.m_autostart = true; // never written to the file
    s.Save();
    EXPECT_EQ(ReadBytes(IniPath()),
              Utf16LeWithBom(L"[APP]\r\nHwEncoderFlag=0\r\n"
                             L"[PUBLIC]\r\nresoulution=0\r\nframenum=1\r\nscreenfmt=0\r\n"
                             L"recordfmt=0\r\nrecordqualit=0\r\naudio=1\r\n"
                             L"outdir=/out/中文\r\nadbcontrol=1\r\nAndroidOverTime=0\r\n"
                             L"AndroidGuide=1\r\nfullrender=0\r\nlockrender=1\r\n"
                             L"autowifiadb=1\r\nquicktimeclose=0\r\nknowtip=4\r\nkeyboard=0\r\n"));
    const MirrorSetting back = Loaded();
    EXPECT_EQ(back.m_audio, 1);
    EXPECT_EQ(back.m_knowtip, 4);
    EXPECT_EQ(back.m_outdir, L"/out/中文");
    EXPECT_FALSE(back.m_hwEncoderFlag);
    // The saved object had this set to true, yet the reloaded one has false, because the value is
    // taken from the session and not from the file.
    EXPECT_FALSE(back.m_autostart);
}

TEST_F(MirrorSettingTest, LongOutputFolderSurvivesLoadAndSave)
{
    // 7 + 300 + 11 = 318 characters, more than the 260 of MAX_PATH, so reading into a buffer of
    // that size would cut the path short.
    const std::wstring deep = L"/media/" + std::wstring(300, L'd') + L"/recordings";
    Store(L"[APP]\r\nHwEncoderFlag=0\r\n[PUBLIC]\r\noutdir=" + deep + L"\r\n");
    MirrorSetting s = Loaded();
    EXPECT_EQ(s.m_outdir, deep);
    s.Save();
    // The second load shows that Save() wrote the whole path too, not just that the first load
    // kept it in memory.
    EXPECT_EQ(Loaded().m_outdir, deep);
}

// The probe is needed when the flag is missing, empty or -1; a stored 0 or 1 settles the matter
// without it.
TEST_F(MirrorSettingTest, ProbeRunsOnlyWithoutAnAnswer)
{
    struct Case
    {
        const char* what;
        std::wstring file;
        std::string mode;
        std::size_t runs;
        bool flag;
    };
    // In the last two rows the probe would answer the opposite of the stored value, so a needless
    // run would show both in the log and in the flag.
    const Case cases[] = {
        {"no file content", L"", "1", 1, true},
        {"key missing, probe answers 0", L"[APP]\r\nOther=1\r\n", "0", 1, false},
        {"key missing, probe answers nothing", L"[APP]\r\n", "none", 1, false},
        {"stored -1", L"[APP]\r\nHwEncoderFlag=-1\r\n", "1", 1, true},
        {"stored empty", L"[APP]\r\nHwEncoderFlag=\r\n", "1", 1, true},
        {"stored 0", L"[APP]\r\nHwEncoderFlag=0\r\n", "1", 0, false},
        {"stored 1", L"[APP]\r\nHwEncoderFlag=1\r\n", "0", 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The log would otherwise keep the lines of earlier cases and spoil the count. The result
        // is ignored because the file may not exist yet.
        std::remove(ProbeLog().c_str());
        Store(c.file);
        m_home.SetEnv("VNSM_PROBE_MODE", c.mode);
        const MirrorSetting s = Loaded();
        const auto runs = ProbeRuns();
        // Has to be fatal, since runs[0] is read next.
        ASSERT_EQ(runs.size(), c.runs);
        if (c.runs == 1)
        {
            EXPECT_EQ(runs[0], "<" + IniPath() + ">"); // one argument, the path without its quotes
        }
        EXPECT_EQ(s.m_hwEncoderFlag, c.flag);
    }
}

// Load() must get through when the probe can't be started. The flag goes from the constructor's
// true to false, while the other defaults stay, with no ini file present either.
TEST_F(MirrorSettingTest, MissingProbeLeavesTheFlagOff)
{
    m_home.SetEnv("VNSM_HWENCPROBE", m_home.Path("no-such-probe"));
    const MirrorSetting s = Loaded();
    EXPECT_FALSE(s.m_hwEncoderFlag);
    EXPECT_EQ(s.m_framenum, 1);
}

TEST_F(MirrorSettingTest, HangingProbeIsEndedAfterItsTime)
{
    MirrorSetting::SetProbeTimeout(300);
    m_home.SetEnv("VNSM_PROBE_MODE", std::string("hang"));
    const auto start = std::chrono::steady_clock::now();
    const MirrorSetting s = Loaded();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(s.m_hwEncoderFlag);
    // On a busy machine the probe may be ended before it logs its run; what must hold is that it
    // was started, waited for its time, then ended and reaped: this process has no child left.
    EXPECT_LE(ProbeRuns().size(), 1u);
    // With WNOHANG, waitpid() returns 0 while a child still runs and a process id for one that has
    // ended but was not reaped. Only -1 with ECHILD means that no child is left.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The lower bound shows that the probe got its full time. The upper one is wide so that a slow
    // machine does not fail the test, yet it still catches a Load() that waits for the hanging
    // probe.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(20));
}

// The ini file stays the same throughout; only the session entry changes between the loads, so the
// flag has to follow that entry both when it is added and when it is removed.
TEST_F(MirrorSettingTest, AutostartComesFromTheSession)
{
    Store(L"[APP]\r\nHwEncoderFlag=0\r\n");
    EXPECT_FALSE(Loaded().m_autostart);
    ASSERT_TRUE(SetAutoRun(true, MirrorSetting::kAutoRunName, L"/opt/vnsm/VNScreenMirroring"));
    EXPECT_TRUE(Loaded().m_autostart);
    ASSERT_TRUE(SetAutoRun(false, MirrorSetting::kAutoRunName, L"/opt/vnsm/VNScreenMirroring"));
    EXPECT_FALSE(Loaded().m_autostart);
}

TEST_F(MirrorSettingTest, DamagedFileLoadsDefaultsAndSaveRepairsIt)
{
    const std::string valid =
        Utf16LeWithBom(L"[APP]\r\nHwEncoderFlag=0\r\n[PUBLIC]\r\naudio=1\r\nknowtip=9\r\n");
    // In turn: the mark cut off; the mark plus 7 bytes, which is three whole UTF-16 units and half
    // of the fourth; the mark plus one byte; and plain garbage. The explicit lengths are needed
    // because a string built from the literal alone would stop at its zero byte.
    const std::string damaged[] = {valid.substr(2), valid.substr(0, 9), std::string("\xFF\xFE\x00", 3),
                                   std::string("\x00\x01\xFE\xFF garbage \x80\x81", 15)};
    for (const auto& bytes : damaged)
    {
        WriteBytes(IniPath(), bytes);
        MirrorSetting s = Loaded();
        // The undamaged file holds audio=1 and knowtip=9, so zeros here mean that nothing was
        // picked up from the broken text.
        EXPECT_EQ(s.m_audio, 0);
        EXPECT_EQ(s.m_knowtip, 0);
        EXPECT_EQ(s.m_framenum, 1);
        s.m_audio = 1;
        s.Save();
        const std::string repaired = ReadBytes(IniPath());
        EXPECT_EQ(repaired.substr(0, 2), "\xFF\xFE");
        const MirrorSetting back = Loaded();
        EXPECT_EQ(back.m_audio, 1);
        // The first load found no stored flag and the probe gave no answer, so false was what
        // Save() wrote.
        EXPECT_FALSE(back.m_hwEncoderFlag);
    }
}

// Checks the conversions from stored indexes to usable values, including indexes outside the
// tables. Those fall back to the result for index 0, with the screen codec as the one exception.
TEST(MirrorSettingConversions, Tables)
{
    struct Size
    {
        int index, width, height;
    };
    for (const Size& c : {Size{0, 1920, 1080}, Size{1, 1280, 720}, Size{2, 854, 480}, Size{3, 2560, 1440},
                          Size{-1, 1920, 1080}, Size{4, 1920, 1080}})
    {
        // Zeroed for each case, so a call that sets nothing can't pass on the values of the one
        // before.
        int w = 0, h = 0;
        MirrorSetting::GetResolutionSize(c.index, w, h);
        EXPECT_EQ(w, c.width) << c.index;
        EXPECT_EQ(h, c.height) << c.index;
    }
    // Index 2 is a valid choice that yields -1 and no rate, so callers must not divide by the
    // result unchecked.
    const std::pair<int, int> fps[] = {{0, 30}, {1, 60}, {2, -1}, {3, 30}, {-1, 30}};
    for (const auto& [index, want] : fps)
        EXPECT_EQ(MirrorSetting::FrameNumToFps(index), want) << index;
    const std::pair<int, int> ms[] = {{0, 3000}, {1, 10000}, {2, 30000}, {3, 3000}};
    for (const auto& [index, want] : ms)
        EXPECT_EQ(MirrorSetting::OverTimeToMs(index), want) << index;

    struct Screen
    {
        int fmt, codec;
        const wchar_t* ext;
    };
    // The format fields are set directly, without Load() and its ranges, so the getters have to
    // cope with values such as 3 or -1 themselves.
    MirrorSetting s;
    // For the unknown format 3 the codec is 0 but the extension is still png.
    for (const Screen& c :
         {Screen{0, 61, L"png"}, Screen{1, 7, L"jpg"}, Screen{2, 78, L"bmp"}, Screen{3, 0, L"png"}})
    {
        s.m_screenfmt = c.fmt;
        EXPECT_EQ(s.GetScreenCodecID(), c.codec) << c.fmt;
        EXPECT_EQ(s.GetScreenExt(), c.ext) << c.fmt;
    }
    const std::pair<int, const wchar_t*> records[] = {{0, L"mp4"}, {1, L"avi"}, {2, L"wmv"}, {3, L"flv"},
                                                      {4, L"gif"}, {5, L"mp4"}, {-1, L"mp4"}};
    for (const auto& [fmt, ext] : records)
    {
        s.m_recordfmt = fmt;
        EXPECT_EQ(s.GetRecordExt(), ext) << fmt;
    }
}

TEST_F(MirrorSettingTest, OwnProbeBesideTheProgramAnswers)
{
    // Without a replacement the probe is the one built beside the program (here, the tests).
    m_home.SetEnv("VNSM_HWENCPROBE", std::nullopt);
    // The file has no encoder flag, which forces Load() to ask the probe.
    Store(L"[PUBLIC]\r\naudio=1\r\n");
    const MirrorSetting s = Loaded();
    // The answer depends on the machine, so the test reads what stands in the file after Load()
    // and compares the field with that. The empty default makes a missing key fail the check for 0
    // or 1.
    wchar_t answer[8] = {};
    GetPrivateProfileStringW(L"APP", L"HwEncoderFlag", L"", answer, 8, IniWide().c_str());
    ASSERT_TRUE(std::wstring(answer) == L"0" || std::wstring(answer) == L"1");
    EXPECT_EQ(s.m_hwEncoderFlag, std::wstring(answer) == L"1");
    // The key that was there before must survive the answer being written into the same file.
    EXPECT_EQ(s.m_audio, 1);
}
