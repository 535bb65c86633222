#pragma once
// The message box every part of the program shows goes through one replaceable handler:
// the UI kit installs a real box, tests capture the calls, and a headless run (the default)
// writes the text to the debug output and answers at once, so nothing ever blocks.
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TOPMOST = 0x40000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

namespace MessageBoxService
{
struct Call
{
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};
// The handler returns the button id; an empty handler restores the headless default
// (which answers IDOK, or IDYES for a yes/no box). Returns the previous handler.
using Handler = std::function<int(const Call&)>;
Handler SetHandler(Handler handler);
} // namespace MessageBoxService
