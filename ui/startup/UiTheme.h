#pragma once
// The process-wide UI theme and style names, both "default" from program start.
#include <string>

std::wstring GetUiThemeName();
std::wstring GetUiStyleName();
// The style follows the theme when it is given empty.
void SetUiTheme(const std::wstring& theme, const std::wstring& style = std::wstring());
