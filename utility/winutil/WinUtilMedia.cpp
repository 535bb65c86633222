/*
 * Translates codec ids for the FFmpeg decoders, derives a six-byte device id, prepares paths for
 * FFmpeg filter texts and scales a size into a fixed box. The functions share no state;
 * GetDeviceMacId without arguments reads the machine code and hands it to its overload. The
 * compile-time checks pin the enum values ScrcpyToAVCodecID returns, so building against an FFmpeg
 * with other numbers fails instead of changing them unnoticed.
 */
#include "utility/winutil/WinUtil.h"

#include "platform/win/DebugOutput.h"
#include "platform/win/ShellFolder.h"
#include "utility/FileSystem.h"
#include "utility/MachineCode.h"
#include "utility/TextFormat.h"

#include <cctype>

extern "C"
{
#include <libavcodec/codec_id.h>
}

// The numbers the Android capture server's streams are mapped to, as the decoders expect them.
static_assert(AV_CODEC_ID_H264 == 27);
static_assert(AV_CODEC_ID_HEVC == 173);
// FFmpeg 5 renumbered AV1 (it was 0x801D in the 4 series); the decoder is found by the enum.
static_assert(AV_CODEC_ID_AV1 == 226);
static_assert(AV_CODEC_ID_OPUS == 0x1503C);
static_assert(AV_CODEC_ID_AAC == 0x15002);
static_assert(AV_CODEC_ID_FLAC == 0x1500C);
static_assert(AV_CODEC_ID_PCM_S16LE == 0x10000);

namespace WinUtil
{
int ScrcpyToAVCodecID(uint32_t codecId)
{
    // Each id is the codec's name as ASCII bytes, first letter highest; a three-letter name leaves
    // the top byte 0.
    switch (codecId)
    {
    case 0x68323634: // h264
        return AV_CODEC_ID_H264;
    case 0x68323635: // h265
        return AV_CODEC_ID_HEVC;
    case 0x00617631: // av1
        return AV_CODEC_ID_AV1;
    case 0x6F707573: // opus
        return AV_CODEC_ID_OPUS;
    case 0x00616163: // aac
        return AV_CODEC_ID_AAC;
    case 0x666C6163: // flac
        return AV_CODEC_ID_FLAC;
    case 0x00726177: // raw
        return AV_CODEC_ID_PCM_S16LE;
    default:
        break;
    }
    const std::string line = StrFormat("Unknown codec id 0x%08x", codecId) + " WinUtil::ScrcpyToAVCodecID " +
                             "utility/winutil:" + std::to_string(__LINE__) + "\n";
    OutputDebugStringA(line.c_str());
    return AV_CODEC_ID_NONE;
}

std::vector<uint8_t> GetDeviceMacId()
{
    return GetDeviceMacId(ReadMachineCode());
}

std::vector<uint8_t> GetDeviceMacId(const std::wstring& machineCode)
{
    std::vector<uint8_t> id(6, 0xFF);
    if (machineCode.size() >= 6)
    {
        std::wstring text = machineCode;
        for (wchar_t& c : text)
            if (c < 0x80)
                c = static_cast<wchar_t>(std::toupper(static_cast<int>(c)));
        // '0' is 48 and 'A' - 55 is 10, so letters must be upper case by now.
        auto value = [](wchar_t c) { return static_cast<int>(c < L'A' ? c - 48 : c - 55); };
        long i = static_cast<long>(text.size()) - 1;
        size_t k = 0;
        // Pairs are read from the end: "12AB-34CD" gives CD 34 AB 12 FF FF. A dash is looked for
        // only at the low digit's place, so dashes must stand between whole pairs. i is signed
        // because it can end below 0; a lone first character is left out.
        while (i - 1 >= 0 && k < 6)
        {
            if (text[static_cast<size_t>(i)] == L'-')
            {
                --i;
                continue;
            }
            const int high = value(text[static_cast<size_t>(i - 1)]);
            const int low = value(text[static_cast<size_t>(i)]);
            id[k] = static_cast<uint8_t>((high << 4) | (low & 0xFF));
            i -= 2;
            ++k;
        }
        return id;
    }
    GUID g{};
    // If no GUID can be made, the id stays at six 0xFF bytes.
    if (CoCreateGuid(&g) == 0)
    {
        id[0] = static_cast<uint8_t>(g.Data1);
        id[1] = static_cast<uint8_t>(g.Data1 >> 8);
        id[2] = static_cast<uint8_t>(g.Data1 >> 16);
        id[3] = static_cast<uint8_t>(g.Data1 >> 24);
        id[4] = static_cast<uint8_t>(g.Data2);
        id[5] = static_cast<uint8_t>(g.Data2 >> 8);
    }
    return id;
}

std::string EscapeFilterPath(const std::string& path)
{
    std::string out;
    out.reserve(path.size() * 2);
    for (char c : path)
    {
        if (c == ':' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::wstring GetBoldFontFilterPath()
{
    const std::wstring fonts = ShellFolders::GetPath(CSIDL_FONTS);
    if (fonts.empty())
        return {};
    for (const wchar_t* ext : {L"ttc", L"ttf", L"eot", L"otf", L"fon", L"font", L"woff", L"woff2"})
    {
        const std::wstring path = StrFormat(L"%s/msyhbd.%s", fonts.c_str(), ext);
        if (!FileExists(path))
            continue;
        std::wstring escaped;
        // Backslashes are doubled before colons are escaped; the other way round, the backslash
        // put before a colon would be doubled too. "C:\a" becomes "C:\\a" and then "C\:\\a", the
        // same as EscapeFilterPath makes in one pass.
        for (wchar_t c : path)
            escaped += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
        std::wstring out;
        for (wchar_t c : escaped)
            out += c == L':' ? std::wstring(L"\\:") : std::wstring(1, c);
        return out;
    }
    return {};
}

// Shrinks to at most 395 by 295 with the aspect ratio kept; smaller sizes stay as they are. 1920
// by 1080 (r = 0.5625) first becomes 524.4 by 295, is still too wide, and ends as 395 by 222.2.
void FitSize(double& width, double& height)
{
    // A pair without area has no aspect ratio to keep.
    if (!(width > 0) || !(height > 0))
        return;
    const double r = height / width;
    if (height >= 295)
    {
        height = 295;
        width = height / r;
        if (width > 395)
        {
            width = 395;
            height = width * r;
        }
    }
    if (width >= 395)
    {
        width = 395;
        height = width * r;
        if (height >= 295)
        {
            height = 295;
            width = height / r;
        }
    }
}
} // namespace WinUtil
