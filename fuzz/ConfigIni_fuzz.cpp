// config.ini as the program loads it at start-up: every setting read, ranges put back, saved.
#include "fuzz/FuzzScratch.h"
#include "mirror/MirrorSetting.h"
#include "platform/win/PlatformText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& dir = FuzzScratch::Dir();
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("VNSM_DESKTOP_DIR", (dir + "/desktop").c_str(), 1);
    // A file without the encoder answer would start the probe: let it fail to start at once.
    setenv("VNSM_HWENCPROBE", (dir + "/no-such-probe").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzScratch::WriteFile("config.ini", data, size);
    MirrorSetting setting;
    setting.SetFilePath(PlatformText::FromUtf8(FuzzScratch::Dir() + "/config.ini"));
    setting.Load();
    setting.GetScreenCodecID();
    setting.GetScreenExt();
    setting.GetRecordExt();
    int width = 0, height = 0;
    MirrorSetting::GetResolutionSize(setting.m_resoulution, width, height);
    MirrorSetting::FrameNumToFps(setting.m_framenum);
    MirrorSetting::OverTimeToMs(setting.m_androidOverTime);
    setting.Save();
    // What was saved loads back as the same settings.
    MirrorSetting again;
    again.SetFilePath(setting.GetFilePath());
    again.Load();
    if (again.m_resoulution != setting.m_resoulution || again.m_framenum != setting.m_framenum ||
        again.m_outdir != setting.m_outdir || again.m_keyboard != setting.m_keyboard ||
        again.m_hwEncoderFlag != setting.m_hwEncoderFlag)
        std::abort();
    return 0;
}
