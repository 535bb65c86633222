/*
 * Registers or removes the running program's own path for autostart, failing when that path cannot
 * be found.
 */
#include "windows/settings/AutoRunEntry.h"

#include "mirror/MirrorSetting.h"
#include "utility/FilePath.h"
#include "utility/SystemHelpers.h"

bool WriteAutoRunEntry(bool on)
{
    std::wstring program;
    if (!GetModuleFilePath(program))
        return false;
    return SetAutoRun(on, MirrorSetting::kAutoRunName, program);
}
