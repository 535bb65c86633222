#include "ui/UiThemeNames.h"

// Weak: the start-up's own definitions, where linked in, replace these.
__attribute__((weak)) std::wstring GetUiStyleName()
{
    return L"default";
}

__attribute__((weak)) std::wstring GetUiThemeName()
{
    return L"default";
}
