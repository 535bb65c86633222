#pragma once
// The mirror window's words for its download of the phone-side server, through the language
// packs: the progress, and how a download ended.
#include "mirror/android/ServerDownload.h"
#include "platform/soui/base/SString.h"

#include <string>

namespace ServerFetchText
{
SOUI::SStringW Progress(long percent);
// What happened, in the program's words; after a transfer failure libcurl's own text follows
// for the curious, and after any failure where the file may be put by hand (folder).
SOUI::SStringW Outcome(const Android::ServerDownload& download, Android::ServerDownload::Result result,
                       const std::wstring& folder);
} // namespace ServerFetchText
