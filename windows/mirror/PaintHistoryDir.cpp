/*
 * Numbers folders "paint1", "paint2" and so on with an atomic counter, so two threads cannot get
 * one name. Errors on removal are ignored.
 */
#include "windows/mirror/PaintHistoryDir.h"

#include "utility/winutil/WinUtil.h"

#include <atomic>
#include <filesystem>

namespace PaintHistoryDir
{
namespace
{
std::atomic<unsigned> g_count{0};
}

std::wstring Next()
{
    return WinUtil::GetTempDir() + L"paint" + std::to_wstring(++g_count);
}

void RemoveIfEmpty(const std::wstring& dir)
{
    std::error_code ec;
    std::filesystem::remove(WinUtil::UnicodeToUtf8(dir), ec); // a folder with files stays
}
} // namespace PaintHistoryDir
