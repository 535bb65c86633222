/*
 * Keeps the theme and style names as two process-wide strings behind one mutex; readers get
 * copies, so a name already returned is not touched by a later change.
 */
#include "ui/startup/UiTheme.h"

#include <mutex>

namespace
{
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}
std::wstring& Theme()
{
    static std::wstring name = L"default";
    return name;
}
std::wstring& Style()
{
    static std::wstring name = L"default";
    return name;
}
} // namespace

std::wstring GetUiThemeName()
{
    std::lock_guard<std::mutex> lock(Lock());
    return Theme();
}

std::wstring GetUiStyleName()
{
    std::lock_guard<std::mutex> lock(Lock());
    return Style();
}

void SetUiTheme(const std::wstring& theme, const std::wstring& style)
{
    std::lock_guard<std::mutex> lock(Lock());
    Theme() = theme;
    // SetUiTheme(L"dark") makes both names "dark".
    Style() = style.empty() ? theme : style;
}
