#pragma once
// The application's UI style and theme names ("default" unless the start-up chose others).
#include <string>

std::wstring GetUiStyleName();
std::wstring GetUiThemeName();
